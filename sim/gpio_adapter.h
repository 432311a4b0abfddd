// SPDX-License-Identifier: GPL-2.0-or-later
// The card adapter on a Raspberry Pi's GPIO header: four lines of the chip carry the card's
// supply (through a switching stage), reset and clock, and bring its output back.
#pragma once

#include "adapter.h"
#include "card.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr unsigned kGpioLines = 28; // GPIO0 to GPIO27, the header's

enum GpioRole : unsigned { kVcc, kClk, kRst, kIo, kGpioRoles };

// The line each of the card's contacts is wired to; an inverted one goes through a stage that
// inverts it (~ before the line), so that its low level is the contact's high.
struct GpioWiring {
    unsigned line[kGpioRoles] = {17, 27, 22, 23};
    bool inverted[kGpioRoles] = {};
};

// vcc=L,clk=L,rst=L,io=L in any order, each L an offset (17) or the line's name (GPIO17), ~
// before it for an inverted line; four different lines.
bool parse_gpio_wiring(const char* text, GpioWiring*);

// "vcc", "clk", "rst", "io".
const char* gpio_role_name(unsigned role);
// "GPIO17".
std::string gpio_line_name(unsigned line);
// A line as the trace names it: its role in the wiring, else its name, else (past the chip) its
// number.
std::string gpio_trace_name(const GpioWiring&, uint32_t line);
// Lines as the trace lists them, the adapter's by role first, then the others by offset:
// "vcc,clk"; with levels (a bit for each line's offset), each line's: "vcc=1,clk=0".
std::string gpio_trace_lines(const GpioWiring&, std::vector<uint32_t> lines, const uint32_t* levels = nullptr);

enum class Drive : uint8_t { PushPull, OpenDrain, OpenSource };
enum class Bias : uint8_t { AsIs, PullUp, PullDown, Disabled };

// A line as the chip's hardware has it.
struct GpioLine {
    bool output = false; // else an input
    bool value = false;  // the level an output drives
    Drive drive = Drive::PushPull;
    Bias bias = Bias::AsIs; // AsIs: the pull it has from power-on
};

struct GpioHeader {
    GpioWiring wiring;
    GpioLine lines[kGpioLines];
};

// The role the line has in the wiring, or kGpioRoles for a line the adapter leaves alone.
unsigned gpio_role(const GpioWiring&, unsigned line);

// A line's level: what the chip drives on it, else what is connected to it: the card's output
// on io (the adapter's pull-up without a card), the adapter's bias that keeps the card's other
// contacts inactive, or the line's own pull.
bool gpio_level(const GpioHeader&, const Adapter&, const Card&, unsigned line);

// The card's contacts for the lines' levels now.
Contacts gpio_contacts(const GpioHeader&, const Adapter&, const Card&);

} // namespace sim
