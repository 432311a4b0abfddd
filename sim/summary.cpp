// SPDX-License-Identifier: GPL-2.0-or-later
#include "summary.h"

#include "language.h"
#include "pc_port.h"

namespace sim {

void summary_take(void* sink, const SessionEvent& event)
{
    Summary& summary = *static_cast<Summary*>(sink);
    if ((event.what == Happening::Out || event.what == Happening::In) && event.port == kPortControl)
        summary.control_accesses++;
    else if (event.what == Happening::Lines && event.to_input)
        summary.turned_to_input++;
}

std::string summary_line(const Card& card, long accesses, bool gpio)
{
    const std::string counts =
        (gpio ? formatted(ngettext("%ld GPIO access", "%ld GPIO accesses", accesses), accesses)
              : formatted(ngettext("%ld port access", "%ld port accesses", accesses), accesses)) +
        ", " +
        formatted(ngettext("%ld clock pulse", "%ld clock pulses", card.clock_pulses), long(card.clock_pulses)) +
        ", " +
        formatted(ngettext("%ld bit presented", "%ld bits presented", card.bits_presented),
                  long(card.bits_presented));
    return formatted(card_powered(card) ? _("eurochip-sim: %s, card left powered\n")
                                        : _("eurochip-sim: %s, card left unpowered\n"),
                     counts.c_str());
}

std::string summary_warnings(const Summary& summary, const Adapter& adapter)
{
    std::string text;
    // message: ngettext's choice for count.
    auto add = [&text](long count, const char* message) {
        if (count)
            text += formatted(message, count);
    };
    const long partial = adapter.partial_supply, unpowered = adapter.moved_unpowered;
    add(partial, ngettext("eurochip-sim: warning: supply lines partly on in %ld write (a card needs all four, data "
                          "bits 4 to 7)\n",
                          "eurochip-sim: warning: supply lines partly on in %ld writes (a card needs all four, data "
                          "bits 4 to 7)\n",
                          partial));
    add(unpowered, ngettext("eurochip-sim: warning: clock or reset moved while the card was unpowered in %ld write\n",
                            "eurochip-sim: warning: clock or reset moved while the card was unpowered in %ld writes\n",
                            unpowered));
    add(summary.turned_to_input,
        ngettext("eurochip-sim: warning: the data lines were turned to input %ld time: the port then drives none of "
                 "them, and the card has no supply, clock or reset\n",
                 "eurochip-sim: warning: the data lines were turned to input %ld times: the port then drives none of "
                 "them, and the card has no supply, clock or reset\n",
                 summary.turned_to_input));
    add(summary.control_accesses,
        ngettext("eurochip-sim: the program read or wrote the control register (0x37a) in %ld access; the adapter "
                 "uses none of its lines, and the read-out never touches it\n",
                 "eurochip-sim: the program read or wrote the control register (0x37a) in %ld accesses; the adapter "
                 "uses none of its lines, and the read-out never touches it\n",
                 summary.control_accesses));
    return text;
}

} // namespace sim
