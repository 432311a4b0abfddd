// SPDX-License-Identifier: GPL-2.0-or-later
// The card in the adapter, as the program sees it through the port: the data register that
// drives its supply, clock and reset lines, and its output line on the status register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr uint8_t kSupplyLines = 0xF0;
constexpr uint8_t kClockLine = 0x02;
constexpr uint8_t kResetLine = 0x04;
constexpr uint8_t kStatusBusy = 0x80; // inverted output line, as on the PC

struct Card {
    std::vector<uint8_t> bits; // 0 or 1 each, at least one
    bool present = true;       // false: no card, the line floats high
    uint8_t data = 0x00;       // the data register, as last written
    size_t position = 0;       // the bit on the output line while powered
    bool flipped = false;      // a bad contact inverts that bit on its way to the port

    long clock_pulses = 0;        // rising clock edges
    long bits_presented = 0;      // resets to the first bit plus moves to the next
    long partial_supply = 0;      // writes that left the supply lines partly on
    long moved_unpowered = 0;     // writes that changed clock or reset with no supply
};

bool card_powered(const Card&);
// True when the write made the card present a bit: its first after a reset, or the next.
bool card_write_data(Card&, uint8_t value);
uint8_t card_status(const Card&);

} // namespace sim
