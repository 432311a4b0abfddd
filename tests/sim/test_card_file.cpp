// SPDX-License-Identifier: GPL-2.0-or-later
// The card file as the simulator takes it: what it refuses, before the program starts.
#include "program.h"
#include "runner.h"
#include "tool.h"

#include <algorithm>
#include <gtest/gtest.h>

TEST(CardFile, RefusedBeforeTheProgramStarts)
{
    runner::TempDir dir;
    // A saved listing, as eurochip writes it, after its heading.
    const std::string kHeading = "\n\n  Contenu de la telecarte Eurochip :";
    const std::string listed = expected_listing(sample_card(), "\n").substr(kHeading.size());
    struct Case {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"another character", "0101x\n", "line 1, column 5: unexpected character 'x'"},
        {"after comments and blanks", "# card\n\n01 10\n 01 2\n", "line 4, column 5: unexpected character '2'"},
        {"a listing's other text", "\n  Contenu de la carte :\n0101\n",
         "line 2, column 3: not the heading of a saved listing (Contenu de la telecarte Eurochip :)"},
        {"a listing's heading cut short", "Contenu de la telecarte\n0101\n", "line 1, column 1: not the heading"},
        {"a listing cut short", kHeading + listed.substr(0, 100), "a saved listing cut short: 70 bits of its 128"},
        {"a listing's heading alone", kHeading, "a saved listing cut short: 0 bits of its 128"},
        {"a listing of 129 bits", kHeading + listed + " 1\n", "a saved listing of 129 bits, more than its 128"},
        {"two listings", kHeading + listed + kHeading + listed, "line 11, column 3: a saved listing has its heading once"},
        {"a heading after bits", "0101\n" + kHeading + listed, "line 4, column 3: a saved listing has its heading once"},
        {"a saved result cut short", "{\"format\":\"eurochip-result\",\"bits\":\"0101\"}",
         "a JSON card saved by eurochip holds 128 bits, this one 4"},
        {"no bits", "", "no bits"},
        {"only comments", "# nothing\n\n   \n", "no bits"},
        {"too many", std::string(4097, '1'), "line 1, column 4097: more than 4096 bits"},
        {"binary", std::string("01\0\1", 4), "a binary file"},
        {"31 hex digits", "ca3d69c2b0f11daee25b4e873729a5b\n", "line 1, column 1: unexpected character 'c'"},
        {"JSON that is not", "{\"bits\": \"01\",\n \"hex\" 5}", "line 2, column 8: not JSON"},
        {"JSON cut short", "{\"bits\": ", "not JSON, it ends too early"},
        {"JSON broken at a line end", "{\"b \n", "not JSON, at the end of line 1 ("},
        {"JSON with a number too large", "{\"reads\": 1" + std::string(400, '1') + "}", "not JSON that can be read here"},
        {"JSON bits of another digit", "{\"bits\": \"0120\"}", "a JSON card has only 0 and 1 in \"bits\", not '2'"},
        {"JSON without bits", "{\"verdict\": \"read\"}", "a JSON card has \"bits\" or \"hex\""},
        {"JSON hex of another digit", "{\"hex\": \"0g\"}", "a JSON card has its \"hex\" as a string"},
        {"JSON of too many bits", "{\"hex\": \"" + std::string(1025, 'f') + "\"}", "a JSON card holds 1 to 4096 bits"},
        {"an empty JSON object", "{}", "a JSON card has \"bits\" or \"hex\""},
        // Refused after a read of that much, before any of it is parsed.
        {"larger than any card file", "{\"bits\": \"01\", \"padding\": \"" + std::string(2 << 20, ' ') + "\"}",
         "larger than 1024 KiB, which no card file is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = dir.file("card.txt", c.content);
        const runner::Result run = simulate({"--card", card, PROBE, "out", "0x378", "0xf0"});
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, "eurochip-sim: " + card)) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_EQ(run.out, "") << "the program ran";
    }
    // A file that cannot be opened or read, in the same words as eurochip's for its --compare
    // (root's, nobody outside, where nobody may look).
    chmod(dir.path.c_str(), 0755);
    const struct {
        std::string path, said;
    } files[] = {
        {dir.path + "/missing", "cannot open " + dir.path + "/missing (No such file or directory)"},
        {dir.path, "cannot read " + dir.path + " (Is a directory)"},
        {"/dev/zero", "/dev/zero: larger than 1024 KiB, which no card file is"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        const runner::Result run = simulate({"--card", f.path, PROBE, "exit", "0"});
        EXPECT_EQ(run.status, 125);
        EXPECT_EQ(run.err, "eurochip-sim: " + f.said + "\n");
        if (f.said.starts_with("cannot ")) {
            const runner::Result compare = simulate({"--quiet", EUROCHIP, "--compare", f.path});
            EXPECT_EQ(compare.status, 2);
            EXPECT_TRUE(compare.err.starts_with("eurochip: " + f.said + "\n")) << compare.err;
        }
    }
}

// Digits alone, with no heading, are a card of as many bits (its bits again from the first past
// its last), from 1 to 4096: only a saved listing is held to 128.
TEST(CardFile, DigitsAloneAreACardOfTheirLength)
{
    runner::TempDir dir;
    for (const std::string& pattern :
         {std::string("1"), std::string("10"), digits_of(sample_card()).substr(0, 127), std::string(4095, '1') + "0"}) {
        SCOPED_TRACE(pattern.size());
        const runner::Result run = simulate({"--quiet", "--card", dir.file("card.txt", pattern + "\n"), EUROCHIP});
        const std::vector<int> bits = card_bits(pattern);
        const bool alike = std::count(bits.begin(), bits.end(), bits[0]) == 128;
        EXPECT_EQ(run.status, alike ? 3 : 0) << run.err;
        EXPECT_EQ(run.out, expected_listing(bits, "\n"));
    }
}
