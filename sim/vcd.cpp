// SPDX-License-Identifier: GPL-2.0-or-later
#include "vcd.h"

#include "card.h"
#include "language.h"
#include "output_file.h"
#include "session.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace sim {

namespace {

// One-bit wires only: sigrok's VCD reader stops at the first vector. The registers' bits are
// wires of their own, data0 to data7 and status0 to status7.
struct Wire {
    char id;
    const char* name;
    bool (*level)(uint8_t data, uint8_t status);
};

const Wire kWires[] = {
    {'s', "supply", [](uint8_t d, uint8_t) { return (d & kSupplyLines) == kSupplyLines; }},
    {'c', "clock", [](uint8_t d, uint8_t) { return (d & kClockLine) != 0; }},
    {'r', "reset", [](uint8_t d, uint8_t) { return (d & kResetLine) != 0; }},
    // Status bit 7 is the inverted BUSY input: the card's output line is its complement.
    {'o', "output", [](uint8_t, uint8_t st) { return (st & kStatusBusy) == 0; }},
};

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

void write_levels(Vcd& vcd, uint8_t data, uint8_t status, bool all)
{
    for (const Wire& w : kWires) {
        const bool now = w.level(data, status);
        if (all || now != w.level(vcd.data, vcd.status))
            put(vcd, "%d%c\n", now, w.id);
    }
    for (int bit = 0; bit < 8; bit++) {
        const uint8_t mask = uint8_t(1u << bit);
        if (all || ((data ^ vcd.data) & mask))
            put(vcd, "%dd%d\n", (data & mask) != 0, bit);
        if (all || ((status ^ vcd.status) & mask))
            put(vcd, "%dS%d\n", (status & mask) != 0, bit);
    }
    vcd.data = data;
    vcd.status = status;
}

} // namespace

bool vcd_open(Vcd& vcd, const char* path, std::string& error)
{
    vcd.file = open_output_file(path, error);
    if (!vcd.file)
        return false;
    put(vcd, "$version eurochip-sim " EUROCHIP_VERSION " $end\n"
             "$timescale 1 us $end\n"
             "$scope module port $end\n");
    for (const Wire& w : kWires)
        put(vcd, "$var wire 1 %c %s $end\n", w.id, w.name);
    for (int bit = 0; bit < 8; bit++)
        put(vcd, "$var wire 1 d%d data%d $end\n", bit, bit);
    for (int bit = 0; bit < 8; bit++)
        put(vcd, "$var wire 1 S%d status%d $end\n", bit, bit);
    put(vcd, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    // Before the first access both registers show 0.
    write_levels(vcd, 0x00, 0x00, true);
    put(vcd, "$end\n");
    vcd.last = 0;
    return true;
}

void vcd_port(Vcd& vcd, long long time, bool out, uint16_t port, uint8_t value)
{
    if (!vcd.file)
        return;
    const uint8_t data = out || port == kPortData ? value : vcd.data;
    const uint8_t status = !out && port == kPortStatus ? value : vcd.status;
    if (data == vcd.data && status == vcd.status)
        return;
    // Two changes in one microsecond would be one sample to a viewer: each gets its own.
    if (time <= vcd.last)
        time = vcd.last + 1;
    put(vcd, "#%lld\n", time);
    vcd.last = time;
    write_levels(vcd, data, status, false);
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
