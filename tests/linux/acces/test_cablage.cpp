// SPDX-License-Identifier: GPL-2.0-or-later
// The wiring --gpio takes, read as a table of texts (chips, offsets, names, ~, the default, and
// what is refused), and the data register's byte carried onto the lines and back.
#include "linux/acces/cablage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A role's line as the case writes it: "17", "GPIO17", "~22".
std::string Shown(const LigneGpio& l)
{
    // Appended, not "literal" + string: GCC 12's release build warns falsely on that (-Wrestrict).
    std::string shown = l.inverse ? "~" : "";
    shown += l.decalage >= 0 ? std::to_string(l.decalage) : std::string(l.nom);
    return shown;
}

struct Text {
    const char* text;
    const char* chip;         // nullptr: refused
    const char* lines[4] = {}; // vcc, clk, rst, io; or the start of the reason
};

TEST(Wiring, ChipThenLines)
{
    const Text cases[] = {
        {"gpiochip0", "gpiochip0", {"GPIO17", "GPIO27", "GPIO22", "GPIO23"}},
        {"/dev/gpiochip1:vcc=5,clk=6,rst=13,io=19", "/dev/gpiochip1", {"5", "6", "13", "19"}},
        {"pinctrl-bcm2835:io=~GPIO4,rst=~3,vcc=GPIO2,clk=0", "pinctrl-bcm2835", {"GPIO2", "0", "~3", "~GPIO4"}},
        // A label's own colon: LINES starts only after the last colon that has a '=' behind it.
        {"INT34C5:00", "INT34C5:00", {"GPIO17", "GPIO27", "GPIO22", "GPIO23"}},
        {"INT34C5:00:vcc=1,clk=2,rst=3,io=4", "INT34C5:00", {"1", "2", "3", "4"}},
        {"gpiochip0:vcc=65535,clk=0,rst=Line A of thirty-one characters,io=007", "gpiochip0",
         {"65535", "0", "Line A of thirty-one characters", "7"}},
        // What is refused, and why, in French.
        {"", nullptr, {"d'abord une puce GPIO"}},
        {":vcc=1,clk=2,rst=3,io=4", nullptr, {"d'abord une puce GPIO"}},
        {"c:vcc=1,clk=2,rst=3", nullptr, {"io n'est pas donnée"}},
        {"c:vcc=1,clk=2,rst=3,io=4,", nullptr, {"«  » n'est pas de la forme rôle=ligne"}},
        {"c:vcc=1,clk=2,rst=3,io", nullptr, {"« io » n'est pas de la forme rôle=ligne"}},
        {"c:vcc=1,clk=2,rst=3,data=4", nullptr, {"« data » n'est aucune des lignes de la carte"}},
        {"c:VCC=1,clk=2,rst=3,io=4", nullptr, {"« VCC » n'est aucune des lignes de la carte"}},
        {"c:vcc=1,clk=2,vcc=3,io=4", nullptr, {"vcc est donnée deux fois"}},
        {"c:vcc=,clk=2,rst=3,io=4", nullptr, {"pas de ligne pour vcc"}},
        {"c:vcc=~,clk=2,rst=3,io=4", nullptr, {"pas de ligne pour vcc"}},
        {"c:vcc=~~1,clk=2,rst=3,io=4", nullptr, {"pas de ligne pour vcc"}},
        {"c:vcc=1,clk=65536,rst=3,io=4", nullptr, {"numéro de ligne 65536 trop grand pour clk"}},
        {"c:vcc=1,clk=99999999999999999999,rst=3,io=4", nullptr, {"numéro de ligne 99999999999999999999 trop grand"}},
        {"c:vcc=1,clk=2,rst=3,io=a-name-of-thirty-two-characters.", nullptr, {"nom de ligne a-name-of-thirty-two"}},
        // One line for two roles, by offset, by name, active low or not.
        {"c:vcc=1,clk=2,rst=3,io=01", nullptr, {"vcc et io sont la même ligne"}},
        {"c:vcc=A,clk=2,rst=~A,io=4", nullptr, {"vcc et rst sont la même ligne"}},
    };
    for (const Text& c : cases) {
        SCOPED_TRACE(c.text);
        char chip[64] = "untouched", reason[256] = "";
        CablageGpio wiring;
        const bool read = LireGpio(c.text, chip, sizeof chip, &wiring, reason, sizeof reason);
        ASSERT_EQ(read, c.chip != nullptr) << reason;
        if (!read) {
            EXPECT_EQ(std::string(reason).rfind(c.lines[0], 0), 0u) << reason;
            continue;
        }
        EXPECT_EQ(std::string(chip), c.chip);
        for (int role = 0; role < ROLES_GPIO; role++)
            EXPECT_EQ(Shown(wiring.lignes[role]), c.lines[role]) << NOMS_ROLES[role];
    }
    char chip[8], reason[256];
    CablageGpio wiring;
    EXPECT_FALSE(LireGpio("/dev/gpiochip0", chip, sizeof chip, &wiring, reason, sizeof reason));
    EXPECT_STREQ(reason, "le chemin de la puce est trop long");
}

// The supply follows the four supply bits together; clock and reset their one bit each; the
// two bits no line carries, and a supply partly on, do not come back: the read-back check
// then stops the read-out as it does for a port's line that does not follow.
TEST(Wiring, TheByteOnTheLinesAndBack)
{
    const struct { unsigned char written; unsigned lines; unsigned char readBack; } cases[] = {
        {0xF0, 1u << Vcc, 0xF0},
        {0xF4, 1u << Vcc | 1u << Rst, 0xF4},
        {0xF6, 1u << Vcc | 1u << Clk | 1u << Rst, 0xF6},
        {0xF2, 1u << Vcc | 1u << Clk, 0xF2},
        {0x00, 0, 0x00},
        {0x70, 0, 0x00},
        {0x06, 1u << Clk | 1u << Rst, 0x06},
        {0xF9, 1u << Vcc, 0xF0},
        {0xFF, 1u << Vcc | 1u << Clk | 1u << Rst, 0xF6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.written));
        EXPECT_EQ(LignesDeOctet(c.written), c.lines);
        EXPECT_EQ(OctetDeLignes(c.lines), c.readBack);
    }
    EXPECT_EQ(StatutDeEntree(true), 0x00);  // a high io line lists as 1
    EXPECT_EQ(StatutDeEntree(false), 0x80); // a low one as 0
}

} // namespace
