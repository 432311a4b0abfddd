// The waveform of a read-out: the port's variables as declared, the data register's changes as
// the trace has them, and, read back by sigrok, 129 rising clock edges with the card's bits on
// the output line.
#include "runner.h"
#include "readout.h"

#include <sstream>

namespace {

using Lines = std::vector<std::string>;

Lines split_lines(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Wave {
    runner::Traced run;
    Lines vcd;
};

Wave read_out_with_waveform(const runner::TempDir& dir)
{
    const std::string path = dir.path + "/port.vcd";
    Wave wave{runner::run_traced({"--vcd", path, EUROCHIP}), {}};
    wave.vcd = split_lines(runner::read_file(path));
    return wave;
}

TEST(Vcd, DeclaresThePortsLinesAndRegisters)
{
    runner::TempDir dir;
    const Wave wave = read_out_with_waveform(dir);
    ASSERT_EQ(wave.run.run.status, 0) << wave.run.run.err;
    Lines header;
    for (const std::string& line : wave.vcd) {
        if (line.starts_with("$timescale") || line.starts_with("$scope") || line.starts_with("$var") ||
            line.starts_with("$upscope"))
            header.push_back(line);
    }
    EXPECT_EQ(header, (Lines{"$timescale 1 us $end", "$scope module port $end", "$var wire 4 ! supply $end",
                             "$var wire 1 \" clock $end", "$var wire 1 # reset $end", "$var wire 1 $ output $end",
                             "$var wire 8 % data $end", "$var wire 8 & status $end", "$upscope $end"}));

    // The data register's values are the trace's writes, each change once; the supply its high nibble.
    std::vector<int> written, data, supply;
    for (const runner::Event& e : wave.run.trace)
        if (e.kind == "out" && (written.empty() || written.back() != e.value))
            written.push_back(e.value);
    written.insert(written.begin(), 0); // the register at the start
    long time = -1;
    for (const std::string& line : wave.vcd) {
        if (line.starts_with("#")) {
            EXPECT_GT(std::stol(line.substr(1)), time) << line;
            time = std::stol(line.substr(1));
        } else if (line.starts_with("b") && line.ends_with(" %")) {
            data.push_back(int(std::stoul(line.substr(1), nullptr, 2)));
        } else if (line.starts_with("b") && line.ends_with(" !")) {
            supply.push_back(int(std::stoul(line.substr(1), nullptr, 2)));
        }
    }
    EXPECT_EQ(data, written);
    EXPECT_EQ(supply, (std::vector<int>{0x0, 0xF, 0x0}));
}

// Debian's libsigrok (0.5.2) reads 1-bit wires only and stops at the first wider value: sigrok
// gets the file without the three vectors, which the test above checks.
TEST(Vcd, SigrokReadsTheClockEdgesAndTheCardsBits)
{
    runner::TempDir dir;
    const Wave wave = read_out_with_waveform(dir);
    ASSERT_EQ(wave.run.run.status, 0) << wave.run.run.err;
    std::string scalars;
    for (const std::string& line : wave.vcd)
        if (!line.starts_with("b") && !line.starts_with("$var wire 4") && !line.starts_with("$var wire 8"))
            scalars += line + "\n";
    const std::string path = dir.file("scalars.vcd", scalars);
    const runner::Result sigrok = runner::run({SIGROK_CLI, "-I", "vcd", "-i", path, "-O", "csv"});
    ASSERT_EQ(sigrok.status, 0) << sigrok.err;
    ASSERT_NE(sigrok.out.find("; Channels (3/3): clock, reset, output"), std::string::npos) << sigrok.out.substr(0, 400);

    int edges = 0, reset_edges = 0, previous_clock = 0;
    std::vector<int> bits;
    for (const std::string& row : split_lines(sigrok.out)) {
        if (row.size() != 5 || row[1] != ',' || row[3] != ',')
            continue; // comments, META lines, the column types
        const int clock = row[0] - '0', reset = row[2] - '0', output = row[4] - '0';
        if (clock && !previous_clock) {
            edges++;
            if (reset)
                reset_edges++;
            else
                bits.push_back(output);
        }
        previous_clock = clock;
    }
    EXPECT_EQ(edges, 129);
    EXPECT_EQ(reset_edges, 1);
    EXPECT_EQ(bits, sample_card());
}

} // namespace
