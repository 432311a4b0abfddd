// SPDX-License-Identifier: GPL-2.0-or-later
// What a run holds: the PC's port, the GPIO chip's lines, the adapter on one of them, the card,
// the sinks of its events, the counts. The core's and the mains'; the backends' rooms use only
// session.h's hooks.
#pragma once

#include "adapter.h"
#include "card.h"
#include "gpio_adapter.h"
#include "pc_port.h"
#include "session.h"
#include "summary.h"
#include "trace.h"
#include "vcd.h"

#include <chrono>

namespace sim {

struct Session {
    Options options;
    PcPort port;
    GpioHeader gpio; // with --gpio, the adapter's; the port then has nothing plugged in
    Adapter adapter;
    Card card;
    // The sinks and what they hold; each event goes to every sink, in this order.
    Trace trace;
    Vcd vcd;
    Summary summary;
    Sink sinks[3];
    int sink_count = 0;
    // A backend's relay of the program's output, taken before each event for a sink in order.
    void (*catch_up)(void*) = nullptr;
    void* catch_up_with = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(); // the program's
    long accesses = 0;   // port accesses emulated so far
    bool ended = false;  // record_end was called
    bool failed = false; // tool_error was called
    uint64_t random = 0;       // --bad-contact: the generator's state, from its seed
    long device_requests = 0;  // requests on the parallel port device so far
    bool device_opened = false; // the program opened the parallel port device
    long busy_from_us = -1;     // --busy: when the program first looked at the port, on the session's clock
    bool interrupted = false;  // a termination signal came: the summary only if it goes out at once
};

// The lines as they are now, as the waveform shows them.
Levels session_levels(const Session&);

// Microseconds since the program's start.
long long session_clock_us(const Session&);

// One more sink for every event from now on.
void add_sink(Session&, Sink);

// Hands the event to every sink, stamped with the time; the relay's writes first, where a
// sink keeps them in order.
void hand_out(Session&, SessionEvent);

} // namespace sim
