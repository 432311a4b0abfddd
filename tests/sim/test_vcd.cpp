// SPDX-License-Identifier: GPL-2.0-or-later
// The waveform's writer on its own, fed changes at times of the test's choosing: changes faster
// than the simulator's clock ticks are rare enough that a run never shows them for certain.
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
