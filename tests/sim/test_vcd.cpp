// SPDX-License-Identifier: GPL-2.0-or-later
// The waveform's writer on its own, fed changes at times of the test's choosing (changes faster
// than the clock ticks, which a run never shows for certain); then the waveform of a program
// that moves every line of the port, held against its trace at every access (see waveform.h).
#include "runner.h"
#include "vcd.h"
#include "waveform.h"

#include <gtest/gtest.h>

// Two changes in one microsecond, or a clock that went back, each get a time of their own,
// later than the one before; a sample with no change writes nothing.
TEST(VcdWriter, EachChangeHasATimeOfItsOwn)
{
    runner::TempDir dir;
    const std::string path = dir.path + "/port.vcd";
    sim::Vcd vcd;
    sim::Levels levels;
    std::string error;
    ASSERT_TRUE(sim::vcd_open(vcd, path.c_str(), levels, error)) << error;
    const struct {
        long long time;
        uint8_t data;
    } samples[] = {{5, 0x02}, {5, 0x00}, {4, 0x02}, {9, 0x02}, {12, 0x80}};
    for (const auto& s : samples) {
        levels.data = s.data;
        sim::vcd_sample(vcd, s.time, levels);
    }
    ASSERT_TRUE(sim::vcd_close(vcd, 20, path.c_str(), error)) << error;

    const Waveform waveform = read_waveform(path);
    ASSERT_EQ(waveform.fault, "");
    EXPECT_EQ(waveform.times, (std::vector<long long>{0, 5, 6, 7, 12}));
    std::vector<int> d1, d7;
    for (const auto& sample : waveform.samples) {
        d1.push_back(sample.at("D1"));
        d7.push_back(sample.at("D7"));
    }
    EXPECT_EQ(d1, (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(d7, (std::vector<int>{0, 0, 0, 0, 1}));
}

// Every line of the port, one at a time and together.
TEST(Waveform, EveryLineAProgramMoves)
{
    runner::TempDir dir;
    const std::string vcd = dir.path + "/port.vcd";
    // The supply lines one by one, each data bit alone, every control bit, the data lines
    // turned to input and back with the card powered, two samples of its output.
    const runner::Traced traced = runner::run_traced(
        {"--vcd", vcd, PROBE, "do", "out=0x10", "out=0x30", "out=0x70", "out=0xf0", "instatus", "out=0xf6",
         "out=0xf4", "instatus", "out=0xf0", "outp=0x37a,0x2c", "instatus", "outp=0x37a,0x0c", "instatus", "out=0x80",
         "out=0x01", "out=0x08", "out=0x00", "outp=0x37a,0x3f", "outp=0x37a,0x00", "outp=0x37a,0x0c"});
    ASSERT_EQ(traced.run.status, 0) << traced.run.err;
    const WaveformCheck check = check_waveform(read_waveform(vcd), traced, true);
    EXPECT_EQ(check.faults, std::vector<std::string>{});
    EXPECT_EQ(check.output_unlike_busy, 0);
}
