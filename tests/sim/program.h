// SPDX-License-Identifier: GPL-2.0-or-later
// A build of the program under the simulator: how it is run, and what a read-out of it shows.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct Program {
    std::string label;    // test name suffix: Linux, Dos
    std::string path;     // the program under test
    std::string newline;  // its line end on standard output
    std::vector<std::string> asks = {};     // trace lines before its first access: how it asks for the port
    std::vector<std::string> releases = {}; // trace lines after its last access: how it lets the port go
    std::vector<std::string> simulator_options = {}; // what the simulated PC lacks: --no-device, ...
    std::vector<std::string> arguments = {};         // the program's own
};

// The warning on standard error after a card whose 128 bits all read as digit (0 or 1).
std::string mute_warning(const Program& program, char digit);

inline void PrintTo(const Program& program, std::ostream* os)
{
    *os << program.path;
}

// What the program reads of the simulated PC's /proc/sys/dev/parport before it asks for the
// port: who holds the device, and whether the kernel has a port at the base it would drive.
inline const std::string kActiveRead = "open /proc/sys/dev/parport/parport0/devices/active ok";
inline const std::string kBaseRead = "open /proc/sys/dev/parport/parport0/base-addr ok";
inline const std::string kNoBase = "open /proc/sys/dev/parport/parport0/base-addr ENOENT";

std::string program_label(const ::testing::TestParamInfo<Program>&);

// The simulator under test.
std::string simulator();

// What follows eurochip-sim on its command line: its options for this program, then options,
// then the program and its arguments.
std::vector<std::string> simulator_arguments(const Program& program, const std::vector<std::string>& options);

// eurochip-sim and those arguments.
std::vector<std::string> command(const Program& program, const std::vector<std::string>& options);

// The digits as the listing shows them.
std::string digits_of(const std::vector<int>& bits);

// What the program must write for these 128 bits (0 or 1 each).
std::string expected_listing(const std::vector<int>& bits, const std::string& newline);

// Every port access of a read-out of these bits, as trace lines.
std::vector<std::string> expected_accesses(const std::vector<int>& bits);

// 128 bits read from a card whose bits repeat pattern.
std::vector<int> card_bits(const std::string& pattern);

// The 128 bits listed for the simulator's built-in sample card.
std::vector<int> sample_card();
