// SPDX-License-Identifier: GPL-2.0-or-later
// The closing report on standard error: what the program did to the card, what a real card
// would not have liked, and what the program did to the port that the read-out never does.
#pragma once

#include "card.h"
#include "session_state.h"

#include <string>

namespace sim {

// gpio: the accesses were the GPIO chip's reads and writes of its lines.
std::string summary_line(const Card&, long accesses, bool gpio);
// One line each, possibly none.
std::string summary_warnings(const Session&);

} // namespace sim
