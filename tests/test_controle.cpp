// SPDX-License-Identifier: GPL-2.0-or-later
// The read-back check around the read-out, against the fake port: a wrong read-back stops it.
#include "fake/port.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace fake;

namespace {

// A read-back of the data register that is not what was written stops the read-out at that
// very access: card off, no more of the listing, status 3.
TEST(ReadBack, AWrongOneStopsTheReadOutCardOff)
{
    struct Case {
        const char* name;
        unsigned char (*readBack)(unsigned char, int);
        size_t accesses; // accesses made, the switch-off included
        unsigned char readValue;
    } cases[] = {
        // Nothing at the address: the first read-back, right after power-on.
        {"nothing_at_that_address", [](unsigned char, int) -> unsigned char { return 0xFF; }, 3, 0xFF},
        // Lines that another writer or a port mode changes mid-read-out.
        {"in_the_middle", [](unsigned char d, int a) -> unsigned char { return a == 301 ? d ^ 0x20 : d; }, 303, 0xD2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        settings.readBack = c.readBack;
        EXPECT_EQ(RunEurochip(), 3);
        auto a = Accesses();
        ASSERT_EQ(a.size(), c.accesses);
        EXPECT_EQ(a[c.accesses - 2].value, c.readValue);
        EXPECT_EQ(a.back(), (Event{Kind::Write, 0x378, 0x00}));
        auto wrong = std::find_if(journal.begin(), journal.end(),
                                   [](const Event& e) { return e.kind == Kind::WrongReadBack; });
        ASSERT_NE(wrong, journal.end());
        EXPECT_EQ(wrong->port, c.accesses == 3 ? 0xF0 : 0xF2) << "the value written last";
        EXPECT_EQ(wrong->value, c.readValue);
        EXPECT_EQ(Written().find("\n\n", 2), std::string::npos) << "the listing was closed";
    }
}

} // namespace
