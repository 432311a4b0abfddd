// SPDX-License-Identifier: GPL-2.0-or-later
// A Value Change Dump (IEEE 1364) of the port, for waveform viewers (GTKWave, sigrok's
// PulseView): the card's contacts, the port's lines that the adapter uses, named as the
// wiring table names them, and in a group of their own those it leaves unconnected.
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
