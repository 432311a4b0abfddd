// SPDX-License-Identifier: GPL-2.0-or-later
// The program under each simulated fault, held against its status, its messages, its
// listing and its trace: the cases, whichever build of the program each row runs.
#include "program_faults.h"

#include "expected.h"
#include "runner.h"

#include <algorithm>
#include <cstdio>

std::string fault_label(const ::testing::TestParamInfo<FaultRow>& info)
{
    return info.param.name;
}

std::vector<std::string> first_then_off(const std::vector<std::string>& accesses, size_t n)
{
    std::vector<std::string> lines(accesses.begin(), accesses.begin() + long(n));
    lines.push_back("out 0x378 0x00");
    return lines;
}

std::vector<std::string> floating_accesses()
{
    std::vector<std::string> lines;
    for (const fake::Event& e : expected::Trace(std::string(128, '1'), 0x7f)) {
        char text[32];
        snprintf(text, sizeof text, "%s 0x%x 0x%02x", e.kind == fake::Kind::Write ? "out" : "in", e.port, e.value);
        lines.push_back(text);
    }
    return lines;
}

std::vector<std::string> repeated(const std::vector<std::string>& accesses, int times)
{
    std::vector<std::string> lines;
    for (int k = 0; k < times; k++)
        lines.insert(lines.end(), accesses.begin(), accesses.end());
    return lines;
}

TimedTrace untimed(const std::vector<std::string>& lines)
{
    TimedTrace t;
    for (const std::string& line : lines) {
        size_t digits = 0;
        t.times.push_back(std::stol(line, &digits));
        t.lines.push_back(line.substr(digits + 1));
    }
    return t;
}

TEST_P(ProgramFault, StatusMessageListingAndTrace)
{
    const FaultRow& row = GetParam();
    std::vector<std::string> options = {"--trace-times"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    const runner::Traced t = runner::run_traced(simulator_arguments(row.program, options));
    EXPECT_EQ(t.run.status, row.status) << t.run.err;
    EXPECT_NE(t.run.err.find(row.said), std::string::npos) << t.run.err;
    EXPECT_EQ(t.run.out, row.listed ? expected_listing(*row.listed, row.program.newline) : "");

    const TimedTrace trace = untimed(t.lines);
    // Whatever happened, the card is off at the end; where the program touched neither the port
    // nor its device, the simulator has nothing to sum up.
    const bool touched = std::any_of(trace.lines.begin(), trace.lines.end(), [](const std::string& line) {
        return is_access(line) || line == "open /dev/parport0 ok";
    });
    EXPECT_EQ(t.run.err.find(", card left unpowered\n") != std::string::npos, touched) << t.run.err;
    std::vector<std::string> accesses, other;
    std::string first_while_held;
    long looked = -1; // when the program first looked at the port: the hold runs from then
    for (size_t n = 0; n < trace.lines.size(); n++) {
        const std::string& line = trace.lines[n];
        if (looked < 0 && (line == kActiveRead || line.starts_with("claim")))
            looked = trace.times[n];
        if (is_access(line)) {
            accesses.push_back(line);
            if (row.held_us && (looked < 0 || trace.times[n] < looked + row.held_us) && first_while_held.empty())
                first_while_held = t.lines[n];
        } else if (!line.starts_with("write ") && (other.empty() || other.back() != line)) {
            other.push_back(line);
        }
    }
    EXPECT_EQ(first_while_held, "") << "an access while the port is held";
    EXPECT_EQ(accesses, row.accesses);
    EXPECT_EQ(other, row.other);
}
