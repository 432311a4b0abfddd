// SPDX-License-Identifier: GPL-2.0-or-later
// The closing report on standard error: what the program did to the card, and what a real
// card would not have liked.
#pragma once

#include "card.h"

#include <string>

namespace sim {

std::string summary_line(const Card&, long accesses);
// One line each, possibly none.
std::string summary_warnings(const Card&);

} // namespace sim
