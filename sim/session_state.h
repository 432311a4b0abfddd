// What a run of the simulator holds: the card on the port, the trace and the counts that the
// closing summary reports. Backends see it only through the hooks of session.h.
#pragma once

#include "card.h"
#include "session.h"
#include "trace.h"
#include "vcd.h"

#include <chrono>

namespace sim {

struct Session {
    Options options;
    Card card;
    Trace trace;
    Vcd vcd;
    std::chrono::steady_clock::time_point start; // when the program was started
    long accesses = 0;   // port accesses emulated so far
    bool ended = false;  // record_end was called
    bool failed = false; // tool_error was called
};

// Microseconds since the program was started.
long long session_time(const Session&);

} // namespace sim
