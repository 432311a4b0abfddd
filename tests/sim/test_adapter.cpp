// SPDX-License-Identifier: GPL-2.0-or-later
// The adapter between the port and the card: what its status lines show of the card, a bad
// contact's flip among it, which an unpowered card never shows.
#include "adapter.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

sim::Card Powered(bool bit, bool powered)
{
    sim::Card card;
    card.bits = {uint8_t(bit)};
    sim::card_sees(card, sim::Contacts{powered, false, false});
    return card;
}

// The card's bit on BUSY, its high level read as a clear bit 7; a flip inverts it only while
// the card is powered: unpowered, the line is low, bad contact or not.
TEST(Adapter, AFlipShowsOnlyWhileTheCardIsPowered)
{
    const struct {
        bool bit, powered, flipped;
        uint8_t status;
    } cases[] = {
        {true, true, false, 0x00},  {false, true, false, 0x80}, {true, true, true, 0x80},
        {false, true, true, 0x00},  {true, false, false, 0x80}, {true, false, true, 0x80},
        {false, false, true, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bit ? "1" : "0") + (c.powered ? " powered" : " unpowered") + (c.flipped ? " flipped" : ""));
        sim::Adapter adapter;
        adapter.flipped = c.flipped;
        EXPECT_EQ(sim::adapter_status(adapter, Powered(c.bit, c.powered)), c.status);
    }
}

// Under the simulator, with every bit presented flipped: the reset's first bit shows flipped;
// the supply off, the line is low; on again, the card's first bit shows as it is, not presented
// anew, so not flipped.
TEST(Adapter, APowerCycleLeavesNoFlipBehind)
{
    const runner::Traced traced = runner::run_traced(
        {"--bad-contact", "1", PROBE, "do", "open=/dev/parport0", "claim", "wdata=0xf0", "wdata=0xf4", "wdata=0xf6",
         "wdata=0xf4", "wdata=0xf0", "rstatus", "wdata=0x00", "rstatus", "wdata=0xf0", "rstatus"});
    // The sample card's first bit is 1: a clear bit 7.
    EXPECT_EQ(traced.run.out, "open ok\nclaim ok\nwdata ok\nwdata ok\nwdata ok\nwdata ok\nwdata ok\nrstatus 80\n"
                              "wdata ok\nrstatus 80\nwdata ok\nrstatus 00\nafter\n")
        << traced.run.err;
    EXPECT_EQ(std::count(traced.lines.begin(), traced.lines.end(), "flip 1"), 1);
}

} // namespace
