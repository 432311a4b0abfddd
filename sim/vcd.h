// SPDX-License-Identifier: GPL-2.0-or-later
// A Value Change Dump (IEEE 1364) of the port, for waveform viewers (GTKWave, sigrok's
// PulseView): the card's contacts, the port's lines that the adapter uses, named as the
// wiring table names them, and in a group of their own those it leaves unconnected; or, with
// the adapter on GPIO lines, those four lines by their names.
#pragma once

#include "card.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

// The lines at one moment.
struct Levels {
    Contacts card;        // the card's supply, clock and reset contacts
    bool output = false;  // the line the card drives (low unpowered, or with no card)
    uint8_t data = 0x00;  // the data register, as the PC set it
    uint8_t control = 0x00; // the control register's kept bits
    bool busy = false;    // BUSY (pin 11), which the PC reads inverted as status bit 7
    uint8_t gpio = 0;     // the GPIO lines' levels, a bit for each of vcc, clk, rst and io
};

struct Vcd {
    FILE* file = nullptr; // null: no dump asked for
    int error = 0;        // errno of the first write that failed
    long long last = -1;  // time of the last change written, in µs
    Levels now;           // as last written to the dump
    bool gpio = false;    // the GPIO lines in place of the port's, named so (GPIO17 ...)
    std::string gpio_lines[4];
};

// Starts the dump with the lines at levels.
bool vcd_open(Vcd&, const char* path, const Levels& levels, std::string& error);
// The lines at time µs from the program's start: whatever changed since the last sample.
void vcd_sample(Vcd&, long long time, const Levels&);
// Ends the dump at time µs; false when some of it could not be written.
bool vcd_close(Vcd&, long long time, const char* path, std::string& error);

} // namespace sim
