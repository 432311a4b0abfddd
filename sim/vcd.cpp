// SPDX-License-Identifier: GPL-2.0-or-later
#include "vcd.h"

#include "adapter.h"
#include "language.h"
#include "output_file.h"
#include "pc_port.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace sim {

namespace {

// One-bit wires only: sigrok's VCD reader stops at the first vector.
struct Wire {
    const char* id;
    const char* name;
    bool (*level)(const Levels&);
};

struct Scope {
    const char* name;
    const Wire* wires;
    size_t count;
};

// A bit of the data or control register.
template <uint8_t kMask>
bool data_bit(const Levels& l)
{
    return (l.data & kMask) != 0;
}

template <uint8_t kMask>
bool control_bit(const Levels& l)
{
    return (l.control & kMask) != 0;
}

// The card's contacts, as ISO 7816-2 numbers them.
const Wire kCard[] = {
    {"v", "C1_Vcc", [](const Levels& l) { return l.card.supply; }},
    {"r", "C2_RST", [](const Levels& l) { return l.card.reset; }},
    {"c", "C3_CLK", [](const Levels& l) { return l.card.clock; }},
    {"o", "C7_IO", [](const Levels& l) { return l.output; }},
};

// The port's lines that the adapter uses, as the PC sets them; DIR 1: turned to input, the
// port drives none of the data lines.
const Wire kPort[] = {
    {"d1", "D1", data_bit<0x02>},     {"d2", "D2", data_bit<0x04>}, {"d4", "D4", data_bit<0x10>},
    {"d5", "D5", data_bit<0x20>},     {"d6", "D6", data_bit<0x40>}, {"d7", "D7", data_bit<0x80>},
    {"b", "BUSY", [](const Levels& l) { return l.busy; }}, {"i", "DIR", control_bit<kControlInput>},
};

// What the adapter leaves unconnected: two data lines and the control register's bits.
const Wire kUnused[] = {
    {"d0", "D0", data_bit<0x01>},         {"d3", "D3", data_bit<0x08>},
    {"s", "STROBE", control_bit<0x01>},   {"a", "AUTOFD", control_bit<0x02>},
    {"n", "INIT", control_bit<0x04>},     {"l", "SELECTIN", control_bit<0x08>},
    {"q", "IRQ", control_bit<0x10>},
};

template <unsigned kRole>
bool gpio_bit(const Levels& l)
{
    return (l.gpio >> kRole) & 1;
}

// The GPIO lines the adapter is wired to, named at the dump's start.
const Wire kGpio[] = {
    {"g0", nullptr, gpio_bit<0>}, {"g1", nullptr, gpio_bit<1>}, {"g2", nullptr, gpio_bit<2>}, {"g3", nullptr, gpio_bit<3>},
};

const Scope kPortScopes[] = {
    {"card", kCard, sizeof kCard / sizeof kCard[0]},
    {"port", kPort, sizeof kPort / sizeof kPort[0]},
    {"unused", kUnused, sizeof kUnused / sizeof kUnused[0]},
};

const Scope kGpioScopes[] = {
    {"card", kCard, sizeof kCard / sizeof kCard[0]},
    {"gpio", kGpio, sizeof kGpio / sizeof kGpio[0]},
};

struct Scopes {
    const Scope* begin() const { return first; }
    const Scope* end() const { return last; }
    const Scope* first;
    const Scope* last;
};

Scopes scopes(const Vcd& vcd)
{
    if (vcd.gpio)
        return Scopes{kGpioScopes, kGpioScopes + sizeof kGpioScopes / sizeof kGpioScopes[0]};
    return Scopes{kPortScopes, kPortScopes + sizeof kPortScopes / sizeof kPortScopes[0]};
}

// Each piece checked as it is written, while errno still tells why a flush failed.
void put(Vcd& vcd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(Vcd& vcd, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    errno = 0;
    if (vfprintf(vcd.file, format, args) < 0 && !vcd.error)
        vcd.error = errno ? errno : EIO;
    va_end(args);
}

// Every wire whose level differs from the dump's, or all of them.
void write_levels(Vcd& vcd, const Levels& levels, bool all)
{
    for (const Scope& scope : scopes(vcd))
        for (size_t i = 0; i < scope.count; i++) {
            const Wire& w = scope.wires[i];
            const bool now = w.level(levels);
            if (all || now != w.level(vcd.now))
                put(vcd, "%d%s\n", now, w.id);
        }
    vcd.now = levels;
}

bool changed(const Vcd& vcd, const Levels& a, const Levels& b)
{
    for (const Scope& scope : scopes(vcd))
        for (size_t i = 0; i < scope.count; i++)
            if (scope.wires[i].level(a) != scope.wires[i].level(b))
                return true;
    return false;
}

} // namespace

bool vcd_open(Vcd& vcd, const char* path, const Levels& levels, std::string& error)
{
    vcd.file = open_output_file(path, error);
    if (!vcd.file)
        return false;
    put(vcd, "$version eurochip-sim " EUROCHIP_VERSION " $end\n$timescale 1 us $end\n");
    for (const Scope& scope : scopes(vcd)) {
        put(vcd, "$scope module %s $end\n", scope.name);
        for (size_t i = 0; i < scope.count; i++) {
            const Wire& w = scope.wires[i];
            put(vcd, "$var wire 1 %s %s $end\n", w.id, w.name ? w.name : vcd.gpio_lines[i].c_str());
        }
        put(vcd, "$upscope $end\n");
    }
    put(vcd, "$enddefinitions $end\n#0\n$dumpvars\n");
    write_levels(vcd, levels, true);
    put(vcd, "$end\n");
    vcd.last = 0;
    return true;
}

void vcd_sample(Vcd& vcd, long long time, const Levels& levels)
{
    if (!vcd.file || !changed(vcd, levels, vcd.now))
        return;
    // Two changes in one microsecond would be one sample to a viewer: each gets its own.
    if (time <= vcd.last)
        time = vcd.last + 1;
    put(vcd, "#%lld\n", time);
    vcd.last = time;
    write_levels(vcd, levels, false);
}

void vcd_take(void* vcd, const SessionEvent& event)
{
    if (event.what == Happening::Lines)
        vcd_sample(*static_cast<Vcd*>(vcd), event.time, event.levels);
}

bool vcd_close(Vcd& vcd, long long time, const char* path, std::string& error)
{
    if (!vcd.file)
        return true;
    // A last time stamp, so that the final levels last a while in a viewer.
    put(vcd, "#%lld\n", time > vcd.last ? time : vcd.last + 1);
    errno = 0;
    if (fclose(vcd.file) != 0 && !vcd.error)
        vcd.error = errno;
    vcd.file = nullptr;
    if (!vcd.error)
        return true;
    error = formatted(_("%s: the waveform could not be written in full (%s)"), path, strerror(vcd.error));
    return false;
}

} // namespace sim
