// SPDX-License-Identifier: GPL-2.0-or-later
// The closing report on standard error: what the program did to the card, what a real card
// would not have liked, and what the program did to the port that the read-out never does.
#pragma once

#include "adapter.h"
#include "card.h"
#include "session_event.h"

#include <string>

namespace sim {

// What the summary counts of the run's events.
struct Summary {
    long control_accesses = 0; // accesses to the control register
    long turned_to_input = 0;  // times the data lines were turned to input
};

// As a sink: counts what it reports.
void summary_take(void* summary, const SessionEvent&);

// gpio: the accesses were the GPIO chip's reads and writes of its lines.
std::string summary_line(const Card&, long accesses, bool gpio);
// One line each, possibly none.
std::string summary_warnings(const Summary&, const Adapter&);

} // namespace sim
