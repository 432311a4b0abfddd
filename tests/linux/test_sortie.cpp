// SPDX-License-Identifier: GPL-2.0-or-later
// The Linux output: a file gets the listing at the end, a terminal each character at once, and
// an output that fails is said, the card read to the end and switched off.
#include "expected.h"
#include "in_child.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

using namespace fake;

namespace {

// A read-out of the alternating card that ends normally.
class LinuxOutput : public testing::Test {
protected:
    Result Read(Output output)
    {
        Settings r;
        r.card = card;
        Result result = Execute(output, r);
        EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.errors;
        return result;
    }
    const std::string card = expected::Alternating();
};

TEST_F(LinuxOutput, AFileGetsTheListingInOneGoAtTheEnd)
{
    Result result = Read(Output::File);
    EXPECT_EQ(result.output, expected::Listing(card));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(Accesses(result), expected::Trace(card, Settings{}.otherBits));
    // Nothing reaches the file while the card is clocked, the switch-off included.
    for (const auto& e : result.journal) {
        if (e.kind == Kind::Size) {
            ASSERT_EQ(e.port, 0);
        }
    }
}

TEST_F(LinuxOutput, ATerminalGetsEachCharacterAtOnce)
{
    Result result = Read(Output::Terminal);
    // What had reached the terminal by each port access: all that was written before it.
    std::string expected = expected::Listing(card);
    std::string received;
    size_t accesses = 0;
    std::vector<size_t> receivedBefore; // bytes received before port access k
    for (const auto& e : result.journal) {
        if (e.kind == Kind::Received)
            received += static_cast<char>(e.value);
        else if (e.kind != Kind::Open && e.kind != Kind::Close)
            receivedBefore.push_back(received.size()), accesses++;
    }
    ASSERT_EQ(accesses, 652u);
    EXPECT_EQ(receivedBefore[11], 38u) << "heading out before the first clock";
    std::vector<size_t> endOfBit; // bytes of the listing up to and including bit n's digit
    for (size_t i = 38; i < expected.size(); i++)
        if (expected[i] == '0' || expected[i] == '1')
            endOfBit.push_back(i + 1);
    ASSERT_EQ(endOfBit.size(), 128u);
    for (int n = 0; n < 128; n++) {
        // Accesses 11 + 5n to 15 + 5n are bit n's; the next clock pulse starts at 16 + 5n,
        // and the last bit is followed by the switch-off, access 651.
        EXPECT_EQ(receivedBefore[n < 127 ? 16 + 5 * n : 651], endOfBit[n]) << "bit " << n;
    }
    EXPECT_EQ(received.substr(0, 38), expected.substr(0, 38));
}

struct Failure {
    const char* name;
    Output output;
    const char* reason;
};

void PrintTo(const Failure& e, std::ostream* os) { *os << e.name; }

class OutputFailure : public testing::TestWithParam<Failure> {};

TEST_P(OutputFailure, ReadToTheEndCardOffMessageStatus1)
{
    Result result = Execute(GetParam().output);
    ASSERT_TRUE(WIFEXITED(result.status)) << "killed by signal " << WTERMSIG(result.status);
    EXPECT_EQ(WEXITSTATUS(result.status), 1);
    // The whole read-out, the card switched off last.
    EXPECT_EQ(Accesses(result), expected::Trace(expected::Alternating(), Settings{}.otherBits));
    EXPECT_EQ(result.errors, std::string("eurochip : le listage n'a pas pu être écrit en entier sur la "
                                         "sortie standard (") + GetParam().reason + ")\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFailure,
                         testing::Values(Failure{"full_disk", Output::Full, "Aucun espace disponible sur le périphérique"},
                                         Failure{"closed_pipe", Output::ClosedPipe, "Relais brisé (pipe)"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
