// SPDX-License-Identifier: GPL-2.0-or-later
#include "card.h"

namespace sim {

// Steps a card through its bits as its contacts change: card_sees stores the new levels and moves
// position, and the two readers answer from that state.
bool card_powered(const Card& card)
{
    return card.seen.supply;
}

bool card_sees(Card& card, Contacts now)
{
    const Contacts before = card.seen;
    card.seen = now;
    const bool rising = !before.clock && now.clock;
    const bool falling = before.clock && !now.clock;
    if (rising)
        card.clock_pulses++;
    // A card waking up starts at its first bit.
    if (now.supply && !before.supply)
        card.position = 0;
    if (!now.supply)
        return false;
    // With reset high a rising clock returns to bit 0; with it low a falling clock advances,
    // wrapping after the last bit.
    if (rising && now.reset)
        card.position = 0;
    else if (falling && !now.reset)
        card.position = (card.position + 1) % card.bits.size();
    else
        return false;
    card.bits_presented++;
    return true;
}

bool card_output(const Card& card)
{
    return card_powered(card) && card.bits[card.position] != 0;
}

} // namespace sim
