// SPDX-License-Identifier: GPL-2.0-or-later
// The adapter's faults under a read-out, by either backend: what the program finds on the
// port, whatever it then makes of it.
#include "readout.h"
#include "runner.h"

#include <set>

namespace {

using Lines = std::vector<std::string>;

runner::Traced read_out(const Program& program, const Lines& options)
{
    return runner::run_traced(simulator_arguments(program, options));
}

// The card positions (from 1) of the trace's flip lines.
std::vector<int> flips(const runner::Traced& t)
{
    std::vector<int> positions;
    for (const runner::Event& e : t.trace)
        if (e.kind == "flip")
            positions.push_back(e.port);
    return positions;
}

} // namespace

// Each flip line names the bit the listing shows the other way; the flips follow from the
// seed alone.
TEST_P(ReadOut, ABadContactFlipsTheBitsItsTraceNames)
{
    const runner::Traced t = read_out(GetParam(), {"--bad-contact", "0.05:7"});
    const std::vector<int> flipped = flips(t);
    ASSERT_FALSE(flipped.empty());
    std::vector<int> seen = sample_card();
    for (int position : flipped) {
        ASSERT_GE(position, 1);
        ASSERT_LE(position, 128);
        seen[position - 1] ^= 1;
    }
    EXPECT_EQ(t.run.out, expected_listing(seen, GetParam().newline));
    EXPECT_EQ(t.accesses(), 652u);

    EXPECT_EQ(flips(read_out(GetParam(), {"--bad-contact", "0.05:7"})), flipped);
    EXPECT_NE(flips(read_out(GetParam(), {"--bad-contact", "0.05:8"})), flipped);
    EXPECT_EQ(flips(read_out(GetParam(), {"--bad-contact", "0.05"})), flips(read_out(GetParam(), {"--bad-contact", "0.05:0"})));
    EXPECT_EQ(flips(read_out(GetParam(), {"--bad-contact", "0"})), std::vector<int>{});
    const std::vector<int> all = flips(read_out(GetParam(), {"--bad-contact", "1"}));
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), 128u);
    EXPECT_EQ(flips(read_out(GetParam(), {"--bad-contact", "1", "--no-card"})), std::vector<int>{});
}

// A flip line follows the write that made the card present the bit.
TEST_P(ReadOut, AFlipFollowsTheClockEdgeThatPresentedTheBit)
{
    const runner::Traced t = read_out(GetParam(), {"--bad-contact", "1"});
    for (size_t n = 0; n < t.lines.size(); n++) {
        if (t.trace[n].kind != "flip")
            continue;
        ASSERT_GT(n, 0u);
        const std::string& before = t.lines[n - 1];
        // The reset pulse's rising edge, or a falling edge with reset low.
        EXPECT_TRUE(before == "out 0x378 0xf6" || before == "out 0x378 0xf0") << n << ": " << before;
    }
}

// Nothing at the address: every read gives 0xff. No adapter: the data register works, the
// status lines float (bit 7 clear). Either way no card sees a write.
TEST_P(ReadOut, WithoutAPortOrAnAdapterTheReadsFloat)
{
    struct Case {
        const char* option;
        int data; // what a read of the data register gives; -1: the value last written
        int status;
    };
    for (const Case& c : {Case{"--no-port", 0xff, 0xff}, Case{"--no-adapter", -1, 0x7f}}) {
        SCOPED_TRACE(c.option);
        const runner::Traced t = read_out(GetParam(), {c.option});
        ASSERT_GT(t.accesses(), 2u);
        int written = -1;
        for (const runner::Event& e : t.trace) {
            if (e.kind == "out") {
                written = e.value;
            } else if (e.kind == "in") {
                EXPECT_EQ(e.value, e.port == 0x379 ? c.status : c.data == -1 ? written : c.data) << e.port;
            }
        }
        EXPECT_EQ(t.last_access(), "out 0x378 0x00");
        EXPECT_NE(t.run.err.find("0 clock pulses, 0 bits presented"), std::string::npos) << t.run.err;
    }
}

// Each line opens with the microseconds since the program started, in order.
TEST_P(ReadOut, TraceTimesCountFromTheStartInOrder)
{
    const runner::Traced t = read_out(GetParam(), {"--trace-times"});
    ASSERT_EQ(t.accesses(), 0u); // every line starts with its time
    ASSERT_GT(t.lines.size(), 652u);
    long before = 0;
    for (const std::string& line : t.lines) {
        size_t digits = 0;
        const long time = std::stol(line, &digits);
        ASSERT_EQ(line[digits], ' ') << line;
        EXPECT_GE(time, before) << line;
        before = time;
    }
    EXPECT_LT(before, 60'000'000);
    EXPECT_TRUE(t.lines.back().ends_with(" exit 0")) << t.lines.back();
}
