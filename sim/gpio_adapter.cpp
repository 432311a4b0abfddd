// SPDX-License-Identifier: GPL-2.0-or-later
#include "gpio_adapter.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr const char* kRoleNames[kGpioRoles] = {"vcc", "clk", "rst", "io"};

// A line by its offset or its name, the whole text.
bool parse_line(const std::string& text, unsigned* line)
{
    const std::string digits = text.starts_with("GPIO") ? text.substr(4) : text;
    if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0'))
        return false;
    unsigned n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + unsigned(c - '0');
    }
    if (n >= kGpioLines)
        return false;
    *line = n;
    return true;
}

// The power-on pulls of a Raspberry Pi's header: up on GPIO0 to GPIO8, down on the others.
bool power_on_pull(unsigned line)
{
    return line <= 8;
}

bool driven(const GpioLine& line)
{
    if (!line.output)
        return false;
    switch (line.drive) {
    case Drive::OpenDrain:
        return !line.value;
    case Drive::OpenSource:
        return line.value;
    case Drive::PushPull:
        break;
    }
    return true;
}

} // namespace

bool parse_gpio_wiring(const char* text, GpioWiring* wiring)
{
    GpioWiring parsed;
    bool seen[kGpioRoles] = {};
    std::string rest = text;
    for (unsigned count = 0; count < kGpioRoles; count++) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string role = item.substr(0, eq);
        std::string line = item.substr(eq + 1);
        unsigned r = 0;
        while (r < kGpioRoles && role != kRoleNames[r])
            r++;
        if (r == kGpioRoles || seen[r])
            return false;
        seen[r] = true;
        parsed.inverted[r] = line.starts_with("~");
        if (parsed.inverted[r])
            line.erase(0, 1);
        if (!parse_line(line, &parsed.line[r]))
            return false;
        if (count + 1 < kGpioRoles ? comma == std::string::npos : comma != std::string::npos)
            return false;
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    for (unsigned a = 0; a < kGpioRoles; a++)
        for (unsigned b = a + 1; b < kGpioRoles; b++)
            if (parsed.line[a] == parsed.line[b])
                return false;
    *wiring = parsed;
    return true;
}

const char* gpio_role_name(unsigned role)
{
    return role < kGpioRoles ? kRoleNames[role] : "";
}

std::string gpio_line_name(unsigned line)
{
    return "GPIO" + std::to_string(line);
}

std::string gpio_trace_name(const GpioWiring& wiring, uint32_t line)
{
    if (line >= kGpioLines)
        return std::to_string(line);
    const unsigned role = gpio_role(wiring, line);
    return role < kGpioRoles ? kRoleNames[role] : gpio_line_name(line);
}

std::string gpio_trace_lines(const GpioWiring& wiring, std::vector<uint32_t> lines, const uint32_t* levels)
{
    const auto key = [&](uint32_t line) {
        const unsigned role = line < kGpioLines ? gpio_role(wiring, line) : kGpioRoles;
        return role < kGpioRoles ? uint64_t(role) : kGpioRoles + uint64_t(line);
    };
    std::stable_sort(lines.begin(), lines.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    std::string words;
    for (uint32_t line : lines) {
        if (!words.empty())
            words += ',';
        words += gpio_trace_name(wiring, line);
        if (levels)
            words += (*levels >> line) & 1 ? "=1" : "=0";
    }
    return words;
}

unsigned gpio_role(const GpioWiring& wiring, unsigned line)
{
    unsigned role = 0;
    while (role < kGpioRoles && wiring.line[role] != line)
        role++;
    return role;
}

bool gpio_level(const GpioHeader& header, const Adapter& adapter, const Card& card, unsigned line)
{
    const GpioLine& state = header.lines[line];
    if (driven(state))
        return state.value;
    const unsigned role = adapter.plugged ? gpio_role(header.wiring, line) : kGpioRoles;
    if (role == kIo) {
        bool high = true; // no card: the adapter's pull-up
        if (adapter.card)
            high = card_output(card) != (adapter.flipped && card_powered(card));
        return high != header.wiring.inverted[kIo];
    }
    // Stronger than the chip's own pull, the adapter's keeps the contact inactive.
    if (role != kGpioRoles)
        return header.wiring.inverted[role];
    switch (state.bias) {
    case Bias::PullUp:
        return true;
    case Bias::PullDown:
    case Bias::Disabled:
        return false;
    case Bias::AsIs:
        break;
    }
    return power_on_pull(line);
}

Contacts gpio_contacts(const GpioHeader& header, const Adapter& adapter, const Card& card)
{
    if (!adapter.plugged)
        return Contacts{};
    const auto contact = [&](unsigned role) {
        return gpio_level(header, adapter, card, header.wiring.line[role]) != header.wiring.inverted[role];
    };
    return Contacts{contact(kVcc), contact(kClk), contact(kRst)};
}

} // namespace sim
