// SPDX-License-Identifier: GPL-2.0-or-later
#include "adapter.h"

namespace sim {

Contacts card_contacts(uint8_t levels)
{
    return Contacts{(levels & kSupplyLines) == kSupplyLines, (levels & kClockLine) != 0,
                    (levels & kResetLine) != 0};
}

Contacts adapter_lines(Adapter& adapter, uint8_t levels)
{
    const Contacts before = card_contacts(adapter.levels), now = card_contacts(levels);
    const uint8_t supply = levels & kSupplyLines;
    if (supply != 0 && supply != kSupplyLines)
        adapter.partial_supply++;
    // Dropping the supply together with clock and reset is the normal switch-off.
    if (!before.supply && !now.supply && (before.clock != now.clock || before.reset != now.reset))
        adapter.moved_unpowered++;
    adapter.levels = levels;
    return now;
}

uint8_t adapter_status(const Adapter& adapter, const Card& card)
{
    if (!adapter.plugged)
        return kStatusNoAdapter;
    bool line_high = true; // no card: nothing pulls it down
    if (adapter.card)
        line_high = card_output(card) != (adapter.flipped && card_powered(card));
    return line_high ? 0x00 : kStatusBusy;
}

bool busy_line(uint8_t status_lines)
{
    return !(status_lines & kStatusBusy);
}

} // namespace sim
