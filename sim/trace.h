// SPDX-License-Identifier: GPL-2.0-or-later
// The trace file: one event a line, in the order the program did them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

struct Trace {
    FILE* file = nullptr; // null: no trace asked for
    int error = 0;        // errno of the first write that failed
    bool times = false;   // each line opens with the microseconds since start
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(); // the program's
    // Called before each line, so that what a backend relays goes in first.
    void (*catch_up)(void*) = nullptr;
    void* catch_up_with = nullptr;
};

// Microseconds since trace.start.
long trace_clock_us(const Trace&);

// Each line goes out whole as it ends: a simulator killed mid-run leaves the trace so far.
bool trace_open(Trace&, const char* path, std::string& error);
// One line, printf-style, its failure noted; nothing without a trace.
void trace_line(Trace&, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace_port(Trace&, bool out, uint16_t port, uint8_t value);
void trace_write(Trace&, int fd, const uint8_t* bytes, size_t count);
void trace_end(Trace&, bool signalled, int code);
// The simulator itself failed and exits with status.
void trace_tool_error(Trace&, int status);
// Flushes and closes; false when some of the trace could not be written.
bool trace_close(Trace&, const char* path, std::string& error);

} // namespace sim
