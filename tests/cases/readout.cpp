// SPDX-License-Identifier: GPL-2.0-or-later
// What a read-out looks like from outside: the listing, the port accesses, and when each part
// of the listing goes out.
#include "readout.h"

#include "expected.h"
#include "runner.h"
#include "waveform.h"

#include <cstdio>

using runner::Output;

namespace {

// The listing as it stands after digits digits.
std::string listing_prefix(const std::vector<int>& bits, size_t shown, const std::string& newline)
{
    return expected::ListingStart(digits_of(bits), shown, newline);
}


struct CardCase {
    const char* name;
    std::vector<std::string> options; // before the program; a card file is added when card is set
    std::string card;                 // the card file, empty for none
    std::vector<int> listed;          // the 128 digits expected
    int status = 0;                   // 3: every bit alike, no card answered
};

const std::string kMixed = "1100101000111101" "0110100111000010" "1011000011110001" "0001110110101110"
                           "1110001001011011" "0100111010000111" "0011011100101001" "1010010110110100";

std::vector<CardCase> card_cases()
{
    std::string ones_4096(4096, '1');
    ones_4096[0] = '0';
    return {
        {"alternating", {}, "01", card_bits("01")},
        {"all ones", {}, std::string(128, '1'), card_bits("1"), 3},
        {"all zeros", {}, std::string(128, '0'), card_bits("0"), 3},
        {"mixed, with comments, blank lines and spacing", {},
         "# a card\n\n" + kMixed.substr(0, 40) + "\n  # indented comment\n" + kMixed.substr(40, 3) +
             " " + kMixed.substr(43, 60) + "\t\r\n" + kMixed.substr(103) + "\n\n",
         card_bits(kMixed)},
        {"a saved listing, replayed", {}, listing_prefix(card_bits(kMixed), 128, "\n") + "\n\n",
         card_bits(kMixed)},
        {"a saved DOS listing, replayed", {}, listing_prefix(card_bits(kMixed), 128, "\r\n") + "\r\n\r\n",
         card_bits(kMixed)},
        {"a hex dump, replayed", {}, "ca3d69c2b0f11daee25b4e873729a5b4\n", card_bits(kMixed)},
        {"a hex dump in capitals, after a comment", {}, "# card 7\nCA3D69C2B0F11DAEE25B4E873729A5B4\n", card_bits(kMixed)},
        {"a JSON read-out, replayed by its bits", {},
         "{\"bits\": \"" + kMixed + "\", \"hex\": \"00\", \"reads\": 1, \"unstable\": [], \"verdict\": \"read\"}\n",
         card_bits(kMixed)},
        {"a JSON read-out without bits, by its hex", {}, "\n {\"hex\": \"ca3d69c2b0f11daee25b4e873729a5b4\"}",
         card_bits(kMixed)},
        {"a JSON read-out of eurochip 1.1, its verdict in two words", {},
         "{\"bits\":\"" + std::string(128, '1') + "\",\"hex\":\"" + std::string(32, 'f') +
             "\",\"reads\":1,\"unstable\":[],\"verdict\":\"no card\"}\n",
         card_bits("1"), 3},
        {"a JSON read-out of format version 1", {},
         "{\"format\":\"eurochip-result\",\"version\":1,\"bits\":\"" + kMixed +
             "\",\"hex\":\"ca3d69c2b0f11daee25b4e873729a5b4\",\"reads\":3,\"unstable\":[7],\"verdict\":\"unstable\"}\n",
         card_bits(kMixed)},
        {"5 bits, rolling over", {}, "10110", card_bits("10110")},
        {"4096 bits, the first 128 listed", {}, ones_4096, card_bits(ones_4096.substr(0, 128))},
        {"no card: the line floats high", {"--no-card"}, "", card_bits("1"), 3},
        {"the built-in sample card", {}, "", sample_card()},
    };
}

} // namespace

TEST_P(ReadOut, ListsTheCard)
{
    runner::TempDir dir;
    for (const CardCase& c : card_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        if (!c.card.empty()) {
            options.push_back("--card");
            options.push_back(dir.file("card.txt", c.card));
        }
        const runner::Result run = runner::run(command(GetParam(), options));
        EXPECT_EQ(run.status, c.status) << run.err;
        // The listing in full all the same, then the warning after it.
        EXPECT_EQ(run.out, expected_listing(c.listed, GetParam().newline));
        const std::string warning = mute_warning(GetParam(), c.listed[0] ? '1' : '0');
        EXPECT_EQ(run.err.find(warning) == 0, c.status == 3) << run.err;
    }
}

TEST_P(ReadOut, TracesEveryAccessAndOneWriteToAFile)
{
    runner::TempDir dir;
    const std::vector<int> bits = card_bits(kMixed);
    const runner::Traced traced =
        runner::run_traced(simulator_arguments(GetParam(), {"--card", dir.file("card.txt", kMixed)}), Output::File);
    const runner::Result& run = traced.run;
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string listing = expected_listing(bits, GetParam().newline);
    EXPECT_EQ(run.out, listing);

    const std::vector<std::string> accesses = expected_accesses(bits);
    ASSERT_EQ(accesses.size(), 652u);
    std::vector<std::string> expected = GetParam().asks;
    expected.insert(expected.end(), accesses.begin(), accesses.end());
    expected.insert(expected.end(), GetParam().releases.begin(), GetParam().releases.end());
    expected.push_back("write 1 " + runner::hex(listing));
    expected.push_back("exit 0");
    EXPECT_EQ(traced.lines, expected);
    EXPECT_EQ(run.err, "eurochip-sim: 652 port accesses, 129 clock pulses, 128 bits presented, "
                       "card left unpowered\n");
}

// On a terminal the listing grows as the card is read: every digit is out before the next
// clock edge, and the heading comes between the reset pulse and the first clock.
TEST_P(ReadOut, OnATerminalEachDigitGoesOutAtOnce)
{
    runner::TempDir dir;
    const std::vector<int> bits = card_bits(kMixed);
    const runner::Traced traced = runner::run_traced(
        simulator_arguments(GetParam(), {"--card", dir.file("card.txt", kMixed)}), Output::Terminal);
    ASSERT_EQ(traced.run.status, 0) << traced.run.err;

    const std::string& nl = GetParam().newline;
    std::string written;
    int outs = 0;
    size_t samples = 0;
    for (const runner::Event& e : traced.trace) {
        if (e.kind == "write") {
            written += e.bytes;
        } else if (e.kind == "out") {
            outs++;
            if (outs <= 6) { // power on and the reset pulse: nothing written yet
                EXPECT_EQ(written, "") << "at write " << outs << " of the data register";
            } else if (outs == 7 || outs == 8) { // up to the first rising clock edge
                EXPECT_EQ(written, listing_prefix(bits, 0, nl));
            } else {
                EXPECT_EQ(written, listing_prefix(bits, samples, nl)) << "after sample " << samples;
            }
        } else if (e.kind == "in" && e.port == 0x379) {
            EXPECT_EQ(written, listing_prefix(bits, samples, nl)) << "at sample " << samples;
            samples++;
        }
    }
    EXPECT_EQ(samples, 128u);
    EXPECT_EQ(written, expected_listing(bits, nl));
}

// The program's run is whole, but its trace is not: that is the simulator's failure.
TEST_P(ReadOut, ATraceCutShortIsAToolFailure)
{
    const struct {
        const char* option;
        const char* what;
    } cases[] = {{"--trace", "trace"}, {"--vcd", "waveform"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const runner::Result run = runner::run(command(GetParam(), {c.option, "/dev/full"}));
        EXPECT_EQ(run.status, 125);
        EXPECT_NE(run.err.find(std::string("eurochip-sim: /dev/full: the ") + c.what +
                               " could not be written in full (No space left on device)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, expected_listing(sample_card(), GetParam().newline));
    }
}

namespace {

// sigrok's reading of a VCD file: each wire's level at each microsecond.
struct Samples {
    std::vector<std::string> wires;
    std::vector<std::vector<int>> rows;
    int column(const std::string& wire) const
    {
        for (size_t i = 0; i < wires.size(); i++)
            if (wires[i] == wire)
                return int(i);
        return -1;
    }
};

Samples read_with_sigrok(const std::string& vcd)
{
    Samples samples;
    const runner::Result run = runner::run({SIGROK_CLI, "-I", "vcd", "-i", vcd, "-O", "csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos)
            end = run.out.size();
        const std::string line = run.out.substr(start, end - start);
        start = end + 1;
        const std::string channels = "; Channels (";
        if (line.starts_with(channels)) {
            std::string names = line.substr(line.find("): ") + 3);
            for (size_t from = 0; from <= names.size();) {
                size_t comma = names.find(", ", from);
                if (comma == std::string::npos)
                    comma = names.size();
                samples.wires.push_back(names.substr(from, comma - from));
                from = comma + 2;
            }
        } else if (!line.empty() && (line[0] == '0' || line[0] == '1')) {
            std::vector<int> row;
            for (char c : line)
                if (c == '0' || c == '1')
                    row.push_back(c - '0');
            samples.rows.push_back(row);
        }
    }
    return samples;
}

} // namespace

// What a waveform viewer shows of the read-out: the reset pulse's clock and 128 more, and after
// each of those, up to the next falling edge, the card's bit on the output line.
TEST_P(ReadOut, AWaveformThatSigrokReads)
{
    if (std::string(SIGROK_CLI).empty())
        GTEST_SKIP() << "sigrok-cli not found (Debian's sigrok-cli): the waveform is not checked";
    runner::TempDir dir;
    const std::string vcd = dir.path + "/port.vcd";
    const runner::Result run = runner::run(command(GetParam(), {"--vcd", vcd}));
    ASSERT_EQ(run.status, 0) << run.err;

    const Samples samples = read_with_sigrok(vcd);
    for (const char* wire : {"C1_Vcc", "C3_CLK", "C2_RST", "C7_IO", "D1", "BUSY"})
        ASSERT_GE(samples.column(wire), 0) << wire << " is not in the waveform";
    const int clock = samples.column("C3_CLK"), output = samples.column("C7_IO");
    const int supply = samples.column("C1_Vcc");
    std::vector<int> bits;
    int rising = 0, powered_rising = 0, clock_before = 0, output_before = 0;
    for (const std::vector<int>& row : samples.rows) {
        ASSERT_EQ(row.size(), samples.wires.size());
        if (row[clock] && !clock_before) {
            rising++;
            powered_rising += row[supply];
        }
        // Just before a falling edge the output line shows the bit sampled since the rise; the
        // last bit's clock falls with the supply, at power-off.
        if (!row[clock] && clock_before && rising > 1)
            bits.push_back(output_before);
        clock_before = row[clock];
        output_before = row[output];
    }
    EXPECT_EQ(rising, 129);
    EXPECT_EQ(powered_rising, 129);
    EXPECT_EQ(bits, sample_card());
}

// At every access the waveform shows what the port's registers held, the card's contacts what
// the wiring gives them, and BUSY what the program read: the card's output but for the bits a
// bad contact flipped; with no card, BUSY high and no output.
TEST_P(ReadOut, TheWaveformShowsThePortAtEveryAccess)
{
    runner::TempDir dir;
    const std::string vcd = dir.path + "/port.vcd";
    struct Case {
        std::vector<std::string> options;
        bool card;
    };
    for (const Case& c : {Case{{}, true}, Case{{"--bad-contact", "0.05:7"}, true}, Case{{"--no-card"}, false}}) {
        SCOPED_TRACE(c.options.empty() ? "the sample card" : c.options[0]);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--vcd", vcd});
        const runner::Traced traced = runner::run_traced(simulator_arguments(GetParam(), options));
        ASSERT_EQ(traced.accesses(), 652u) << traced.run.err;
        const WaveformCheck check = check_waveform(read_waveform(vcd), traced, c.card);
        EXPECT_EQ(check.faults, std::vector<std::string>{});
        int flips = 0;
        for (const runner::Event& e : traced.trace)
            flips += e.kind == "flip";
        EXPECT_EQ(check.output_unlike_busy, c.card ? flips : 128);
        EXPECT_EQ(flips > 0, c.options.size() > 0 && c.card);
    }
}
