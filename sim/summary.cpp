#include "summary.h"

namespace sim {

namespace {

std::string counted(long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string summary_line(const Card& card, long accesses)
{
    return "eurochip-sim : " + counted(accesses, "port access", "port accesses") + ", " +
           counted(card.clock_pulses, "clock pulse", "clock pulses") + ", " +
           counted(card.bits_presented, "bit presented", "bits presented") + ", card left " +
           (card_powered(card) ? "powered" : "unpowered") + "\n";
}

std::string summary_warnings(const Card& card)
{
    std::string text;
    if (card.partial_supply)
        text += "eurochip-sim : warning: supply lines partly on in " +
                counted(card.partial_supply, "write", "writes") +
                " (a card needs all four, data bits 4 to 7)\n";
    if (card.moved_unpowered)
        text += "eurochip-sim : warning: clock or reset moved while the card was unpowered in " +
                counted(card.moved_unpowered, "write", "writes") + "\n";
    return text;
}

} // namespace sim
