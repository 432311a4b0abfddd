// SPDX-License-Identifier: GPL-2.0-or-later
// What a run of the simulator holds: the card on the port, the trace and the counts that the
// closing summary reports. Backends see it only through the hooks of session.h.
#pragma once

#include "card.h"
#include "session.h"
#include "trace.h"
#include "vcd.h"

namespace sim {

struct Session {
    Options options;
    Card card;
    Trace trace;
    Vcd vcd;
    long accesses = 0;   // port accesses emulated so far
    bool ended = false;  // record_end was called
    bool failed = false; // tool_error was called
    uint64_t random = 0;       // --bad-contact: the generator's state, from its seed
    long device_requests = 0;  // requests on the parallel port device so far
    bool interrupted = false;  // a termination signal came: the summary only if it goes out at once
};

// What a read of the status register gives now.
uint8_t status_now(const Session&);

} // namespace sim
