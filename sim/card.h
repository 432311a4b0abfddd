// SPDX-License-Identifier: GPL-2.0-or-later
// The card itself, as its contacts see the world: supply (C1), reset (C2) and clock (C3) come
// in, its output (C7) goes out. It knows nothing of the port or of how it is wired.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// The levels at the card's input contacts.
struct Contacts {
    bool supply = false;
    bool clock = false;
    bool reset = false;
};

struct Card {
    std::vector<uint8_t> bits; // 0 or 1 each, at least one
    Contacts seen;             // its contacts as last seen
    size_t position = 0;       // the bit on its output while powered

    long clock_pulses = 0;   // rising edges at its clock contact
    long bits_presented = 0; // resets to the first bit plus moves to the next
};

bool card_powered(const Card&);
// The contacts are at these levels now. True when the card has presented a bit: its first
// after a reset, or the next.
bool card_sees(Card&, Contacts);
// The level the card drives on its output: its bit while powered, low otherwise.
bool card_output(const Card&);

} // namespace sim
