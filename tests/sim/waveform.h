// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's waveform read back and held against its trace of the same run: the
// registers, the card's contacts as wired, BUSY as read, the card's output low without supply.
#pragma once

#include "runner.h"

#include <map>
#include <string>
#include <vector>

struct Waveform {
    std::vector<std::string> wires;                  // by name, as declared
    std::vector<long long> times;                    // each sample's, from the first (#0)
    std::vector<std::map<std::string, int>> samples; // every wire's level from each time on
    std::string fault;                               // why it could not be read; "" when it was
};

// A closing time stamp with no change is the dump's end, not a sample.
Waveform read_waveform(const std::string& path);

struct WaveformCheck {
    std::vector<std::string> faults; // one line each
    int output_unlike_busy = 0;      // status reads where the card's output and BUSY differed
};

// card: a card sits in the adapter (without one, its output stays low and BUSY floats high).
WaveformCheck check_waveform(const Waveform&, const runner::Traced&, bool card);
