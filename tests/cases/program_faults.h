// SPDX-License-Identifier: GPL-2.0-or-later
// A simulated fault under the whole program: its exit status, what it says, its listing or
// none, and the trace it leaves. Each build instantiates ProgramFault with rows of its own.
#pragma once

#include "readout.h"

#include <optional>
#include <string>
#include <vector>

struct FaultRow {
    const char* name;
    Program program;                        // with its own arguments
    std::vector<std::string> options;       // the simulator's
    int status;
    std::string said;                       // a fragment of standard error
    std::optional<std::vector<int>> listed; // the 128 bits listed; none: nothing on standard output
    std::vector<std::string> accesses;      // every port access, in order
    std::vector<std::string> other;         // every other line but the writes, a line repeated at once kept once
    long held_us = 0;                       // --busy: no port access within this of the first look at the port
};

inline void PrintTo(const FaultRow& row, std::ostream* os)
{
    *os << row.name;
}

class ProgramFault : public ::testing::TestWithParam<FaultRow> {};

std::string fault_label(const ::testing::TestParamInfo<FaultRow>& info);

// The first n of these accesses, then the switch-off.
std::vector<std::string> first_then_off(const std::vector<std::string>& accesses, size_t n);

// A whole read-out with nothing plugged in: every write read back, the status lines floating
// high (0x7f, every bit listed as 1).
std::vector<std::string> floating_accesses();

// These accesses, times over: one read-out after another.
std::vector<std::string> repeated(const std::vector<std::string>& accesses, int times);

// A trace written with --trace-times, the times taken off.
struct TimedTrace {
    std::vector<long> times;        // microseconds since the start, one a line
    std::vector<std::string> lines; // as without --trace-times
};
TimedTrace untimed(const std::vector<std::string>& lines);

inline bool is_access(const std::string& line)
{
    return line.starts_with("out ") || line.starts_with("in ");
}
