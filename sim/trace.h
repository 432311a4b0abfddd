// SPDX-License-Identifier: GPL-2.0-or-later
// The trace file: one event a line, in the order the program did them.
#pragma once

#include "gpio_adapter.h"
#include "session_event.h"

#include <cstdio>
#include <string>

namespace sim {

struct Trace {
    FILE* file = nullptr; // null: no trace asked for
    int error = 0;        // errno of the first write that failed
    bool times = false;   // each line opens with the microseconds since start
    GpioWiring gpio_wiring; // the GPIO lines' roles, which the trace names them by
};

// Each line goes out whole as it ends: a simulator killed mid-run leaves the trace so far.
bool trace_open(Trace&, const char* path, std::string& error);
// As a sink: each event but Lines as one line, its failure noted.
void trace_take(void* trace, const SessionEvent&);
// Flushes and closes; false when some of the trace could not be written.
bool trace_close(Trace&, const char* path, std::string& error);

} // namespace sim
