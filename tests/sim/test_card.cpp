// SPDX-License-Identifier: GPL-2.0-or-later
// The card as its contacts see the world: where it is in its bits after a reset, clock pulses
// and its supply going off and on again.
#include "card.h"

#include <gtest/gtest.h>

namespace {

constexpr sim::Contacts kOff{};
constexpr sim::Contacts kOn{true, false, false};
constexpr sim::Contacts kClock{true, true, false};
constexpr sim::Contacts kReset{true, false, true};
constexpr sim::Contacts kResetClock{true, true, true};

// Powered, reset to its first bit, then clocked on n bits.
sim::Card At(size_t n)
{
    sim::Card card;
    card.bits = {1, 0, 0, 1, 0};
    for (const sim::Contacts& c : {kOn, kReset, kResetClock, kReset, kOn})
        sim::card_sees(card, c);
    for (size_t i = 0; i < n; i++) {
        sim::card_sees(card, kClock);
        sim::card_sees(card, kOn);
    }
    return card;
}

TEST(Card, PoweredAgainItStartsAtItsFirstBit)
{
    sim::Card card = At(2);
    EXPECT_EQ(card.position, 2u);
    EXPECT_FALSE(sim::card_output(card)); // its third bit, 0
    sim::card_sees(card, kOff);
    EXPECT_FALSE(sim::card_powered(card));
    EXPECT_FALSE(sim::card_output(card)) << "an unpowered card drives its output low";
    // Woken without a reset: its first bit, then the next at the next pulse.
    EXPECT_FALSE(sim::card_sees(card, kOn));
    EXPECT_TRUE(sim::card_output(card));
    EXPECT_EQ(card.position, 0u);
    sim::card_sees(card, kClock);
    EXPECT_TRUE(sim::card_sees(card, kOn));
    EXPECT_EQ(card.position, 1u);
    EXPECT_FALSE(sim::card_output(card));
}

// Unpowered, its contacts move nothing: a pulse or a reset then is no bit presented.
TEST(Card, UnpoweredItIgnoresClockAndReset)
{
    sim::Card card = At(3);
    sim::card_sees(card, kOff);
    for (const sim::Contacts& c : {sim::Contacts{false, true, false}, sim::Contacts{false, false, false},
                                   sim::Contacts{false, true, true}, sim::Contacts{false, false, true}})
        EXPECT_FALSE(sim::card_sees(card, c));
    EXPECT_EQ(card.bits_presented, 1 + 3);
}

} // namespace
