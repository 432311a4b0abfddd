// SPDX-License-Identifier: GPL-2.0-or-later
// The card file as the simulator takes it: what it refuses, before the program starts.
#include "program.h"
#include "runner.h"
#include "tool.h"

#include <gtest/gtest.h>

TEST(CardFile, RefusedBeforeTheProgramStarts)
{
    runner::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"another character", "0101x\n", "line 1, column 5: unexpected character 'x'"},
        {"after comments and blanks", "# card\n\n01 10\n 01 2\n", "line 4, column 5: unexpected character '2'"},
        {"a listing's other text", "  Contenu de la carte :\n0101\n", "line 1, column 3: unexpected character 'C'"},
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
    for (const std::string& path : {dir.path + "/missing", dir.path, std::string("/dev/zero")}) {
        const runner::Result run = simulate({"--card", path, PROBE, "exit", "0"});
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, "eurochip-sim: " + path + ": ")) << run.err;
    }
}
