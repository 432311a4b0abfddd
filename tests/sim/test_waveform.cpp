// SPDX-License-Identifier: GPL-2.0-or-later
// The waveform of a program that moves every line of the port, one at a time and together:
// held against the trace at every access (see waveform.h).
#include "runner.h"
#include "waveform.h"

#include <gtest/gtest.h>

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
