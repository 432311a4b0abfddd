// SPDX-License-Identifier: GPL-2.0-or-later
// The card adapter's wiring between the PC's port and the card: supply C1 from D4-D7 together,
// clock C3 from D1, reset C2 from D2, output C7 to BUSY (status bit 7, inverted); nothing else
// (more in doc/internals.md).
#pragma once

#include "card.h"

#include <cstdint>

namespace sim {

constexpr uint8_t kSupplyLines = 0xF0; // D4-D7
constexpr uint8_t kClockLine = 0x02;   // D1
constexpr uint8_t kResetLine = 0x04;   // D2
constexpr uint8_t kStatusBusy = 0x80;  // status bit 7: the inverted BUSY line
// With nothing plugged in, the status inputs float high (BUSY as a clear bit 7).
constexpr uint8_t kStatusNoAdapter = 0x7F;

struct Adapter {
    bool plugged = true;  // false: nothing on the port (--no-adapter)
    bool card = true;     // a card in the socket (--no-card: none, the output line floats high)
    bool flipped = false; // a bad contact inverts the bit presented on its way to BUSY
    uint8_t levels = 0x00; // the data lines as last seen, those not driven low

    long partial_supply = 0;  // changes that left the supply lines partly on
    long moved_unpowered = 0; // changes of clock or reset with no supply
};

// The card's contacts for these data line levels.
Contacts card_contacts(uint8_t levels);
// The data lines now carry levels (a write, or the port's direction turned): the card's
// contacts from them, and what a real card would not like counted.
Contacts adapter_lines(Adapter&, uint8_t levels);
// The status lines as the port sees them, the card driving its output as it does.
uint8_t adapter_status(const Adapter&, const Card&);
// The level on BUSY (pin 11) for those status lines.
bool busy_line(uint8_t status_lines);

} // namespace sim
