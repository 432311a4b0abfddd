// SPDX-License-Identifier: GPL-2.0-or-later
// A Value Change Dump (IEEE 1364) of the port, for waveform viewers (GTKWave, sigrok's
// PulseView): the card's lines and the raw registers as the program drove and read them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

struct Vcd {
    FILE* file = nullptr; // null: no dump asked for
    int error = 0;        // errno of the first write that failed
    long long last = -1;  // time of the last change written, in µs
    uint8_t data = 0x00;  // the registers as last written to the dump
    uint8_t status = 0x00;
};

bool vcd_open(Vcd&, const char* path, std::string& error);
// A port access at time µs from the program's start: a write of the data register, or a read
// of either register.
void vcd_port(Vcd&, long long time, bool out, uint16_t port, uint8_t value);
// Ends the dump at time µs; false when some of it could not be written.
bool vcd_close(Vcd&, long long time, const char* path, std::string& error);

} // namespace sim
