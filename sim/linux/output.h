// SPDX-License-Identifier: GPL-2.0-or-later
// The program's standard output, relayed: the program writes into a pipe (a pseudo-terminal
// when the simulator's own output is a terminal), and only what the simulator reads from it and
// passes on reaches the simulator's standard output, each byte recorded in the trace as it goes.
// Whatever call or fd carried a byte, the trace then holds it, once, in order with the port
// accesses: the relay catches up before each trace line.
#pragma once

#include "session.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sim {

struct Output {
    Session* session = nullptr;
    int source = -1;          // the simulator's end: the pipe's read end, or the master
    int program_end = -1;     // the program's end, its fd 1, until the fork
    bool terminal = false;    // a pseudo-terminal: checked at every trace line (no timely SIGIO)
    int wake = -1;            // an eventfd that ends the relay thread
    int error = 0;            // the first failed write to the real output: the rest is dropped
    bool catching_up = false; // a drain in progress: its own trace lines do not start another
    size_t capacity = 0;      // what the pipe holds, as last asked
    uint64_t read = 0;        // bytes taken from the program so far
    uint64_t relayed = 0;     // of these, the ones that reached the output
    // Held by the tracer except while it waits, so that the relay thread passes output on
    // only then and every trace line has one writer at a time.
    std::mutex lock;
    std::thread relay;
    uint8_t chunk[16384]; // a trace line's worth: its hex fits the trace's buffer
};

// Before the fork: the pipe or the pseudo-terminal. False, with a message, if it cannot be had.
bool output_open(Output&, Session&);
// In the child: the program's standard output becomes its end.
void output_child(const Output&);
// In the tracer after the fork: the relay runs; the tracer holds the lock.
void output_start(Output&);
// Around the tracer's wait.
void output_release(Output&);
void output_take(Output&);
// At a write to fd 1 that returned result: its bytes passed on now. Returns the result the
// program is to see: the real output's short count or error when it could not take them, with
// *signal set to what the kernel would send the writer then (SIGPIPE, SIGXFSZ), else result.
// mark: output_mark() at the call's entry.
long output_after_write(Output&, uint64_t mark, long result, int* signal);
uint64_t output_mark(const Output&);
// The last of it passed on, the relay stopped, every fd closed.
void output_close(Output&);

} // namespace sim
