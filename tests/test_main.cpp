// SPDX-License-Identifier: GPL-2.0-or-later
// The whole read-out against the fake port and the fake output.
#include "expected.h"
#include "fake/port.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace fake;

namespace {

int Read(const std::string& bits)
{
    Reset();
    settings.card = bits;
    return RunEurochip();
}

const std::string kMixed =
    "1000101110010110000000011111111101001101110001010010011000100111"
    "0010111101000001111001011100001011111110000000000000000110110001";

// The expected read-out itself, against the documented figures, once: each test then compares
// with it whole.
TEST(ReadOut, TheExpectedReadOutHasTheDocumentedFigures)
{
    const auto t = expected::Trace(kMixed, 0);
    EXPECT_EQ(t.size(), 652u);
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](auto& e) { return e.kind == Kind::Write; }), 263);
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](auto& e) { return e.kind == Kind::ReadBack; }), 261);
    const std::string s = expected::Listing(kMixed);
    EXPECT_EQ(s.size(), 220u);
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 8);
}

TEST(ReadOut, TheExact652Accesses)
{
    EXPECT_EQ(Read(kMixed), 0);
    EXPECT_EQ(Accesses(), expected::Trace(kMixed, Settings{}.otherBits));
    EXPECT_EQ(PortLPT, 0x378);
    EXPECT_EQ(data, 0x00) << "card left powered";
}

TEST(ReadOut, TheDocumentedExample)
{
    Read(expected::Alternating());
    const std::string line = "\n  0101 0101  0101 0101  0101 0101  0101 0101";
    EXPECT_EQ(Written(), "\n\n  Contenu de la telecarte Eurochip :" + line + line + line + line + "\n\n");
}

struct Card {
    const char* name;
    std::string bits;
    int status = 0; // 3: every bit alike, no card answered
};

void PrintTo(const Card& c, std::ostream* os) { *os << c.name; }

class Listing : public testing::TestWithParam<Card> {};

TEST_P(Listing, ShowsTheBitsInOrder)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(Read(GetParam().bits), GetParam().status);
    std::string errors = testing::internal::GetCapturedStderr();
    // A card that never changed its line: a warning after the listing, which is still whole.
    EXPECT_EQ(errors.rfind("eurochip : les 128 bits lus valent ", 0) == 0, GetParam().status == 3) << errors;
    EXPECT_EQ(Written(), expected::Listing(GetParam().bits));
}

INSTANTIATE_TEST_SUITE_P(Cards, Listing,
                         testing::Values(Card{"alternating", expected::Alternating()},
                                         Card{"ones", std::string(128, '1'), 3},
                                         Card{"zeros", std::string(128, '0'), 3},
                                         Card{"mixed", kMixed}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where each piece of output falls between the port accesses.
TEST(ReadOut, OutputFallsBetweenTheRightAccesses)
{
    Read(kMixed);
    // Index in the journal of the k-th port access.
    std::vector<size_t> position;
    for (size_t i = 0; i < journal.size(); i++)
        if (IsAccess(journal[i]))
            position.push_back(i);
    ASSERT_EQ(position.size(), 652u);

    ASSERT_EQ(journal[0], (Event{Kind::Open, 0x378, 0}));
    ASSERT_EQ(journal[1].kind, Kind::Protection) << "handlers installed before the card is powered";

    // Accesses 0-10: power and reset pulse. The heading comes after them and before the first clock.
    std::string heading;
    for (size_t i = position[10] + 1; i < position[11]; i++)
        heading += static_cast<char>(journal[i].value);
    EXPECT_EQ(heading, "\n\n  Contenu de la telecarte Eurochip :");

    // Each bit's separators and digit follow its sample and come before the next clock edge.
    for (int n = 0; n < 128; n++) {
        size_t sample = position[11 + 5 * n + 4];
        size_t next = position[11 + 5 * n + 5];
        ASSERT_EQ(journal[sample].kind, Kind::Status);
        std::string written;
        for (size_t i = sample + 1; i < next; i++)
            written += static_cast<char>(journal[i].value);
        std::string expected = std::string(n % 32 == 0 ? "\n" : "") + (n % 4 == 0 ? " " : "") +
                              (n % 8 == 0 ? " " : "") + kMixed[n];
        EXPECT_EQ(written, expected) << "bit " << n;
    }

    // The port let go of once the card is off, then the closing newlines.
    EXPECT_EQ(journal[position[651]], (Event{Kind::Write, 0x378, 0x00}));
    ASSERT_EQ(journal.size(), position[651] + 4);
    EXPECT_EQ(journal[position[651] + 1].kind, Kind::Close);
    EXPECT_EQ(journal[position[651] + 2], (Event{Kind::Character, 0, '\n'}));
    EXPECT_EQ(journal[position[651] + 3], (Event{Kind::Character, 0, '\n'}));
}

TEST(ReadOut, PortRefusedNoAccessNoOutput)
{
    Reset();
    settings.refuse = true;
    EXPECT_EQ(RunEurochip(), 1);
    EXPECT_EQ(journal, (std::vector<Event>{{Kind::Open, 0x378, 0}}));
}

TEST(ReadOut, FailedOutputReadToTheEndThenStatus1)
{
    Reset();
    settings.outputSucceeds = false;
    EXPECT_EQ(RunEurochip(), 1);
    EXPECT_EQ(Accesses(), expected::Trace(expected::Alternating(), Settings{}.otherBits));
    EXPECT_EQ(data, 0x00);
}

std::string Flip(std::string bits, std::initializer_list<int> positions)
{
    for (int n : positions)
        bits[n] = bits[n] == '1' ? '0' : '1';
    return bits;
}

const std::string kOnes(128, '1');

// Several reads: each bit as most gave it, the first read on a tie; every bit that differed
// named by its position and its place in the listing; the listing out only at the end.
TEST(Reads, MajorityAndUnstableBits)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::string listing;
        int status;
        std::string errors;
    } cases[] = {
        {"stable", {kMixed, kMixed, kMixed}, kMixed, 0, ""},
        {"majority",
         {kMixed, Flip(kMixed, {5, 100}), Flip(kMixed, {5})},
         Flip(kMixed, {5}),
         4,
         "eurochip : bit 6 instable (ligne 4, colonne 9 du listage) : 2 lectures sur 3 à 1 ; mauvais contact ?\n"
         "eurochip : bit 101 instable (ligne 7, colonne 8 du listage) : 2 lectures sur 3 à 1 ; mauvais contact ?\n"},
        {"tie_the_first_decides",
         {kMixed, Flip(kMixed, {127})},
         kMixed,
         4,
         "eurochip : bit 128 instable (ligne 7, colonne 44 du listage) : 1 lecture sur 2 à 1 ; mauvais contact ?\n"},
        // No card answered is judged on the bits listed, not on the last read.
        {"no_card_in_the_majority",
         {kOnes, kOnes, Flip(kOnes, {5})},
         kOnes,
         4,
         "eurochip : bit 6 instable (ligne 4, colonne 9 du listage) : 2 lectures sur 3 à 1 ; mauvais contact ?\n"
         "eurochip : les 128 bits lus valent 1 : la sortie de la carte n'est jamais descendue ; pas de carte dans le "
         "lecteur, ou l'adaptateur est débranché ou sans alimentation\n"},
        {"no_card_in_the_last_read_only",
         {Flip(kOnes, {5}), Flip(kOnes, {5}), kOnes},
         Flip(kOnes, {5}),
         4,
         "eurochip : bit 6 instable (ligne 4, colonne 9 du listage) : 1 lecture sur 3 à 1 ; mauvais contact ?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        for (const std::string& l : c.reads)
            settings.card += l;
        settings.card.erase(0, 2); // the default card's two digits
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunEurochip({"--reads", std::to_string(c.reads.size())}), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors);
        EXPECT_EQ(Written(), expected::Listing(c.listing));
        // Each read whole, from power-on to switch-off, then the listing in one piece.
        std::vector<Event> expectedAccesses;
        for (const std::string& l : c.reads) {
            auto t = expected::Trace(l, Settings{}.otherBits);
            expectedAccesses.insert(expectedAccesses.end(), t.begin(), t.end());
        }
        EXPECT_EQ(Accesses(), expectedAccesses);
        size_t last = 0;
        for (size_t i = 0; i < journal.size(); i++)
            if (IsAccess(journal[i]))
                last = i;
        for (size_t i = 0; i < last; i++)
            ASSERT_NE(journal[i].kind, Kind::Character) << "listing begun before the last read, at " << i;
    }
}

} // namespace
