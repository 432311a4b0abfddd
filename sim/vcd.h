// SPDX-License-Identifier: GPL-2.0-or-later
// A Value Change Dump (IEEE 1364) for GTKWave or PulseView: the card's contacts, then the port's
// lines the adapter uses and apart those it leaves unconnected, named as the wiring table names
// them; or, the adapter on GPIO lines, those four lines by their names.
#pragma once

#include "session_event.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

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
// As a sink: samples the lines of each Lines event.
void vcd_take(void* vcd, const SessionEvent&);
// Ends the dump at time µs; false when some of it could not be written.
bool vcd_close(Vcd&, long long time, const char* path, std::string& error);

} // namespace sim
