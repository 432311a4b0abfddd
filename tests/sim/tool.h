// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's tests' own helpers: eurochip-sim run with a command line, the probe's steps
// on the device, a capability set of a process.
#pragma once

#include "program.h"
#include "runner.h"

#include <cstdlib>
#include <string>
#include <vector>

using runner::Traced;
using Lines = std::vector<std::string>;

inline runner::Result simulate(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {simulator()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runner::run(argv);
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A capability set from /proc/<pid>/status, e.g. "CapEff:\t000001ffffffffff".
inline unsigned long long capability_set(const std::string& status, const std::string& name)
{
    const size_t at = status.find(name + ":");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0 : strtoull(status.c_str() + at + name.size() + 1, nullptr, 16);
}

inline constexpr int kCapSysRawio = 17;

// The probe's steps on the parallel port device, then its trace without the output lines.
inline Traced probe_device(const std::vector<std::string>& options, const std::vector<std::string>& steps)
{
    std::vector<std::string> args = options;
    args.insert(args.end(), {PROBE, "do"});
    args.insert(args.end(), steps.begin(), steps.end());
    Traced traced = runner::run_traced(args);
    std::erase_if(traced.lines, [](const std::string& line) { return line.rfind("write ", 0) == 0; });
    return traced;
}
