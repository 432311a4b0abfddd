// SPDX-License-Identifier: GPL-2.0-or-later
// The card the simulator holds when given none: made-up bits, laid out like the first 128 bits
// of a Eurochip card, so that a first run without a reader shows a plausible listing.
#pragma once

namespace sim {

// The bits as card-file text.
extern const char kSampleCard[];

} // namespace sim
