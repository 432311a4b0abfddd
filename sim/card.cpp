// SPDX-License-Identifier: GPL-2.0-or-later
#include "card.h"

namespace sim {

bool card_powered(const Card& card)
{
    return (card.data & kSupplyLines) == kSupplyLines;
}

bool card_write_data(Card& card, uint8_t value)
{
    const uint8_t before = card.data;
    const bool was_powered = card_powered(card);
    card.data = value;
    const bool powered = card_powered(card);

    const uint8_t supply = value & kSupplyLines;
    if (supply != 0 && supply != kSupplyLines)
        card.partial_supply++;
    // Dropping the supply together with clock and reset is the normal switch-off.
    if (!was_powered && !powered && ((before ^ value) & (kClockLine | kResetLine)))
        card.moved_unpowered++;

    const bool rising = !(before & kClockLine) && (value & kClockLine);
    const bool falling = (before & kClockLine) && !(value & kClockLine);
    if (rising)
        card.clock_pulses++;

    // A card waking up starts at its first bit.
    if (powered && !was_powered) {
        card.position = 0;
        card.flipped = false;
    }
    if (!powered)
        return false;
    if (rising && (value & kResetLine)) {
        card.position = 0;
    } else if (falling && !(value & kResetLine)) {
        card.position = (card.position + 1) % card.bits.size();
    } else {
        return false;
    }
    card.bits_presented++;
    card.flipped = false;
    return true;
}

uint8_t card_status(const Card& card)
{
    bool line_high;
    if (!card.present)
        line_high = true;
    else if (card_powered(card))
        line_high = (card.bits[card.position] != 0) != card.flipped;
    else
        line_high = false;
    return line_high ? 0x00 : kStatusBusy;
}

} // namespace sim
