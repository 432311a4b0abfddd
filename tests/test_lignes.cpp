// SPDX-License-Identifier: GPL-2.0-or-later
// The five line primitives, access by access.
#include "fake/port.h"
#include "lignes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace fake;

namespace {

// Base address handed to the primitives. The data register is accessed at this address and the
// status register at the next one up, 0x379.
constexpr int kPort = 0x378;

Event W(unsigned char v) { return {Kind::Write, kPort, v}; }
Event R(unsigned char v) { return {Kind::ReadBack, kPort, v}; }

struct Case {
    const char* name;
    unsigned char start; // data register before the call
    std::function<void()> call;
    std::vector<Event> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Primitive : public testing::TestWithParam<Case> {};

TEST_P(Primitive, MakesExactlyItsAccesses)
{
    Reset();
    data = GetParam().start;
    GetParam().call();
    EXPECT_EQ(journal, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Primitive,
    testing::Values(
        Case{"AlimON_from_00", 0x00, [] { AlimON(kPort); }, {W(0xF0)}},
        Case{"AlimON_lowers_clock_and_reset", 0x0F, [] { AlimON(kPort); }, {W(0xF0)}},
        Case{"AlimOFF_clock_high", 0xF2, [] { AlimOFF(kPort); }, {W(0x00)}},
        Case{"AlimOFF_reset_high", 0xF4, [] { AlimOFF(kPort); }, {W(0x00)}},
        Case{"AlimOFF_all_high", 0xFF, [] { AlimOFF(kPort); }, {W(0x00)}},
        Case{"RAZ_UP_1", 0xF0, [] { RAZ_UP(kPort, 1); }, {R(0xF0), W(0xF4)}},
        Case{"RAZ_UP_0", 0xF4, [] { RAZ_UP(kPort, 0); }, {R(0xF4), W(0xF0)}},
        Case{"Horloge_1", 0xF4, [] { Horloge(kPort, 1); }, {R(0xF4), W(0xF6)}},
        Case{"Horloge_0", 0xF6, [] { Horloge(kPort, 0); }, {R(0xF6), W(0xF4)}},
        Case{"Horloge_1_already_high", 0xF2, [] { Horloge(kPort, 1); }, {R(0xF2), W(0xF2)}},
        Case{"Horloge_0_already_low", 0xF0, [] { Horloge(kPort, 0); }, {R(0xF0), W(0xF0)}},
        Case{"Horloge_level_5", 0xF0, [] { Horloge(kPort, 5); }, {R(0xF0), W(0xF2)}},
        Case{"Horloge_level_minus_1", 0xF0, [] { Horloge(kPort, -1); }, {R(0xF0), W(0xF2)}},
        Case{"RAZ_UP_level_minus_1", 0xF0, [] { RAZ_UP(kPort, -1); }, {R(0xF0), W(0xF4)}},
        Case{"RAZ_UP_keeps_the_other_lines", 0x0B, [] { RAZ_UP(kPort, 1); }, {R(0x0B), W(0x0F)}},
        Case{"Horloge_keeps_the_other_lines", 0xFF, [] { Horloge(kPort, 0); }, {R(0xFF), W(0xFD)}},
        // Power on and the reset pulse as the read-out gives them: each read-back is the write before.
        Case{"power_on_and_reset_pulse", 0x00,
             [] {
                 AlimON(kPort);
                 RAZ_UP(kPort, 1);
                 Horloge(kPort, 0);
                 Horloge(kPort, 1);
                 Horloge(kPort, 0);
                 RAZ_UP(kPort, 0);
             },
             {W(0xF0), R(0xF0), W(0xF4), R(0xF4), W(0xF4), R(0xF4), W(0xF6), R(0xF6), W(0xF4), R(0xF4), W(0xF0)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lines, LireSortieLooksAtBit7Only)
{
    struct { unsigned char status; char digit; } cases[] = {
        {0x80, '0'}, {0x7F, '1'}, {0xFF, '0'}, {0x00, '1'}, {0x87, '0'}, {0x78, '1'}};
    for (auto [status, digit] : cases) {
        Reset();
        // The fake shows line high as a clear bit 7 and puts the other bits beside it.
        settings.card = std::string(1, digit);
        settings.otherBits = status & 0x7F;
        EXPECT_EQ(LireSortie(kPort), digit) << "status 0x" << std::hex << int(status);
        EXPECT_EQ(journal, (std::vector<Event>{{Kind::Status, kPort + 1, status}}));
    }
}

} // namespace
