// SPDX-License-Identifier: GPL-2.0-or-later
// The program's standard output, relayed: it writes into a pipe (or a pseudo-terminal), and
// only what the relay passes on reaches the real output, each byte traced once in order with the
// port accesses (more in doc/internals.md).
#pragma once

#include "session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

struct Output {
    Session* session = nullptr;
    int source = -1;       // the simulator's end: the pipe's read end, or the master
    // The program's end, kept by the simulator for the run: the pipe never ends, however often
    // the program closes its standard output and opens it again (/proc/self/fd/N).
    int program_end = -1;
    bool terminal = false; // a pseudo-terminal: looked at before every trace line (no timely SIGIO)
    int kick = -1;         // an eventfd that wakes the relay thread: something to write, or the end
    int progress = -1;     // an eventfd the relay counts up at a chunk passed on once stalled, and at its end
    size_t capacity = 0;   // what the pipe holds, as last asked
    std::atomic<int> error{0}; // the first failed write to the real output: the rest is dropped
    // What was taken from the program and not yet passed on, in order, under the lock: on the
    // heap, where its pages are only had once written (on the stack they were all touched at
    // the call, then copied for the namespaces' init).
    static constexpr size_t kQueue = 1 << 17;
    std::unique_ptr<uint8_t[]> queue;
    uint64_t read = 0;     // bytes taken from the program so far
    uint64_t done = 0;     // of these, the ones passed on or dropped
    uint64_t relayed = 0;  // of these, the ones that reached the output
    bool stalled = false;  // the last wait for the relay ran out: no more until it moves again
    bool stopping = false; // the run is over: what is left, then the relay ends
    std::atomic<bool> abandon{false}; // ... or ends at once, whatever is left
    bool started = false;  // output_start has run: the tracer holds the lock
    bool ended = false;
    // Held by the tracer except while it waits, by the relay but while it writes.
    std::mutex lock;
    std::condition_variable moved; // the relay passed a chunk on, or ended
    std::thread relay;
};

// Before the fork: the pipe or the pseudo-terminal. False, with a message, if it cannot be had.
bool output_open(Output&, Session&);
// In the child: the program's standard output becomes its end.
void output_child(const Output&);
// In the tracer after the fork, before the program runs: the tracer holds the lock, the relay
// thread waits for its turn. False, with a message, when no thread can be had.
bool output_start(Output&);
// Around the tracer's wait.
void output_release(Output&);
void output_take(Output&);
// At the exit of a write to fd 1 that returned result (mark: output_mark() at its entry):
// true once its bytes have been passed on, with *seen the result the program is to see (the
// real output's short count or error when it could not take them, *signal then what the
// kernel would send the writer: SIGPIPE, SIGXFSZ). False while the real output holds them up:
// the tracer then asks again when the relay moves (output.progress).
bool output_after_write(Output&, uint64_t mark, long result, long* seen, int* signal);
uint64_t output_mark(const Output&);

// When the run must end, if it must: true with the time.
using Deadline = bool (*)(std::chrono::steady_clock::time_point*);

// The last of it passed on, the relay stopped, every fd closed. Once deadline gives a time (a
// signal asked the run to end), what the real output has not taken by then is dropped.
void output_close(Output&, Deadline deadline = nullptr);

} // namespace sim
