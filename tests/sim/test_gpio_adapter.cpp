// SPDX-License-Identifier: GPL-2.0-or-later
// The adapter on GPIO lines: its wiring as --gpio-lines gives it, and the levels the lines and
// the card's contacts then have.
#include "gpio_adapter.h"

#include <gtest/gtest.h>

namespace {

TEST(GpioWiring, ReadAsTheReadersLines)
{
    const struct {
        const char* text;
        bool ok;
        sim::GpioWiring wiring;
    } cases[] = {
        {"vcc=17,clk=27,rst=22,io=23", true, {}},
        {"io=GPIO23,rst=GPIO22,clk=GPIO27,vcc=GPIO17", true, {}},
        {"vcc=~4,clk=0,rst=GPIO27,io=~GPIO5", true, {{4, 0, 27, 5}, {true, false, false, true}}},
        {"vcc=17,clk=27,rst=22", false, {}},             // a contact left out
        {"vcc=17,clk=27,rst=22,io=23,io=24", false, {}}, // one twice
        {"vcc=17,clk=27,rst=22,vcc=23", false, {}},
        {"vcc=17,clk=27,rst=22,io=17", false, {}}, // two on one line
        {"vcc=28,clk=27,rst=22,io=23", false, {}}, // past the header
        {"vcc=GPIO28,clk=27,rst=22,io=23", false, {}},
        {"vcc=017,clk=27,rst=22,io=23", false, {}},
        {"vcc=gpio17,clk=27,rst=22,io=23", false, {}}, // the kernel's names are upper case
        {"vcc=~,clk=27,rst=22,io=23", false, {}},
        {"vcc=17,clk=27,rst=22,io=23,", false, {}},
        {"Vcc=17,clk=27,rst=22,io=23", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sim::GpioWiring wiring;
        wiring.line[0] = 99; // left as it was when refused
        ASSERT_EQ(sim::parse_gpio_wiring(c.text, &wiring), c.ok);
        if (!c.ok) {
            EXPECT_EQ(wiring.line[0], 99u);
            continue;
        }
        for (unsigned role = 0; role < sim::kGpioRoles; role++) {
            EXPECT_EQ(wiring.line[role], c.wiring.line[role]) << role;
            EXPECT_EQ(wiring.inverted[role], c.wiring.inverted[role]) << role;
        }
    }
}

// A card whose one bit is 1, its contacts as the lines set them.
struct Rig {
    sim::GpioHeader header;
    sim::Adapter adapter;
    sim::Card card;
    Rig() { card.bits = {1}; }
    sim::GpioLine& line(unsigned role) { return header.lines[header.wiring.line[role]]; }
    void drive(unsigned role, bool level)
    {
        line(role).output = true;
        line(role).value = level;
    }
    void present() { sim::card_sees(card, sim::gpio_contacts(header, adapter, card)); }
    bool level(unsigned line) { return sim::gpio_level(header, adapter, card, line); }
};

TEST(GpioAdapter, TheCardSeesOnlyTheLinesDriven)
{
    Rig rig;
    rig.present();
    EXPECT_FALSE(rig.card.seen.supply) << "an undriven supply line keeps the card off";
    rig.drive(sim::kVcc, true);
    rig.present();
    EXPECT_TRUE(rig.card.seen.supply);
    EXPECT_TRUE(rig.level(23)) << "the card's bit 1 reads high on io";
    rig.adapter.card = false;
    EXPECT_TRUE(rig.level(23)) << "no card: the adapter's pull-up";
    // Open drain: a high is let go, and the adapter's bias keeps the contact off.
    rig.line(sim::kVcc).drive = sim::Drive::OpenDrain;
    rig.present();
    EXPECT_FALSE(rig.card.seen.supply);
    rig.drive(sim::kVcc, false);
    EXPECT_FALSE(rig.level(17));
}

TEST(GpioAdapter, AnInvertedLineIsActiveLow)
{
    Rig rig;
    rig.header.wiring.inverted[sim::kVcc] = rig.header.wiring.inverted[sim::kIo] = true;
    rig.present();
    EXPECT_FALSE(rig.card.seen.supply) << "undriven, the stage is off";
    EXPECT_TRUE(rig.level(17));
    rig.drive(sim::kVcc, false);
    rig.present();
    EXPECT_TRUE(rig.card.seen.supply);
    EXPECT_FALSE(rig.level(23)) << "the card's bit 1, inverted";
}

// Lines the adapter leaves alone read their pulls: a Raspberry Pi's from power-on (up on GPIO0
// to GPIO8, down above), or the one asked for. Unplugged, the wired ones alike.
TEST(GpioAdapter, OtherLinesReadTheirPulls)
{
    Rig rig;
    EXPECT_TRUE(rig.level(8));
    EXPECT_FALSE(rig.level(9));
    rig.header.lines[8].bias = sim::Bias::PullDown;
    rig.header.lines[9].bias = sim::Bias::PullUp;
    EXPECT_FALSE(rig.level(8));
    EXPECT_TRUE(rig.level(9));
    rig.adapter.plugged = false;
    rig.drive(sim::kVcc, true);
    rig.present();
    EXPECT_FALSE(rig.card.seen.supply);
    EXPECT_FALSE(rig.level(23)) << "GPIO23's own pull-down";
}

} // namespace
