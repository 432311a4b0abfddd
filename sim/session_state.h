// SPDX-License-Identifier: GPL-2.0-or-later
// What a run of the simulator holds: the PC's port, the adapter on it and the card in the
// adapter, the trace and the counts that the closing summary reports. Backends see it only
// through the hooks of session.h.
#pragma once

#include "adapter.h"
#include "card.h"
#include "pc_port.h"
#include "session.h"
#include "trace.h"
#include "vcd.h"

namespace sim {

struct Session {
    Options options;
    PcPort port;
    Adapter adapter;
    Card card;
    Trace trace;
    Vcd vcd;
    long accesses = 0;   // port accesses emulated so far
    bool ended = false;  // record_end was called
    bool failed = false; // tool_error was called
    uint64_t random = 0;       // --bad-contact: the generator's state, from its seed
    long device_requests = 0;  // requests on the parallel port device so far
    long busy_from_us = -1;    // --busy: when the program first looked at the port, on the trace's clock
    long control_accesses = 0; // of the accesses, those to the control register
    long turned_to_input = 0;  // times the data lines were turned to input
    bool interrupted = false;  // a termination signal came: the summary only if it goes out at once
};

// The lines as they are now, as the waveform shows them.
Levels session_levels(const Session&);

} // namespace sim
