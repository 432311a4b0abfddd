// SPDX-License-Identifier: GPL-2.0-or-later
#include "summary.h"

#include "language.h"

namespace sim {

std::string summary_line(const Card& card, long accesses)
{
    const std::string counts =
        formatted(ngettext("%ld port access", "%ld port accesses", accesses), accesses) + ", " +
        formatted(ngettext("%ld clock pulse", "%ld clock pulses", card.clock_pulses), long(card.clock_pulses)) +
        ", " +
        formatted(ngettext("%ld bit presented", "%ld bits presented", card.bits_presented),
                  long(card.bits_presented));
    return formatted(card_powered(card) ? _("eurochip-sim: %s, card left powered\n")
                                        : _("eurochip-sim: %s, card left unpowered\n"),
                     counts.c_str());
}

std::string summary_warnings(const Card& card)
{
    std::string text;
    if (card.partial_supply)
        text += formatted(ngettext("eurochip-sim: warning: supply lines partly on in %ld write (a card needs all "
                                   "four, data bits 4 to 7)\n",
                                   "eurochip-sim: warning: supply lines partly on in %ld writes (a card needs all "
                                   "four, data bits 4 to 7)\n",
                                   card.partial_supply),
                          long(card.partial_supply));
    if (card.moved_unpowered)
        text += formatted(ngettext("eurochip-sim: warning: clock or reset moved while the card was unpowered in "
                                   "%ld write\n",
                                   "eurochip-sim: warning: clock or reset moved while the card was unpowered in "
                                   "%ld writes\n",
                                   card.moved_unpowered),
                          long(card.moved_unpowered));
    return text;
}

} // namespace sim
