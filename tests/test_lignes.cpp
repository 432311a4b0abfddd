// The five line primitives, access by access.
#include "factice/port_factice.h"
#include "lignes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace factice;

namespace {

// Base address handed to the primitives. The data register is accessed at this address and the
// status register at the next one up, 0x379.
constexpr int kPort = 0x378;

// W and R build the events a primitive should leave in the journal: a write of v to the data
// register, or a read-back of it that gave v.
Evenement W(unsigned char v) { return {Genre::Ecriture, kPort, v}; }
Evenement R(unsigned char v) { return {Genre::Relecture, kPort, v}; }

struct Cas {
    const char* nom;
    unsigned char depart; // data register before the call
    std::function<void()> appel;
    std::vector<Evenement> attendu;
};

// Google Test uses this to describe the parameter of a failing case; its fallback would be a dump
// of the struct's bytes.
void PrintTo(const Cas& c, std::ostream* os) { *os << c.nom; }

class Primitive : public testing::TestWithParam<Cas> {};

TEST_P(Primitive, FaitExactementSesAcces)
{
    Reinitialiser();
    // Set after the reset, so that whatever the reset leaves in the register cannot replace the
    // case's starting level.
    donnees = GetParam().depart;
    GetParam().appel();
    EXPECT_EQ(journal, GetParam().attendu);
}

// RAZ_UP changes bit 0x04 and Horloge bit 0x02, by reading the register and writing it back: 0x0B
// becomes 0x0F, 0xFF becomes 0xFD. Levels 5 and -1 raise the line just as 1 does. A line already
// at its level is written again all the same.
INSTANTIATE_TEST_SUITE_P(
    Lignes, Primitive,
    testing::Values(
        Cas{"AlimON_depuis_00", 0x00, [] { AlimON(kPort); }, {W(0xF0)}},
        Cas{"AlimON_baisse_horloge_et_RAZ", 0x0F, [] { AlimON(kPort); }, {W(0xF0)}},
        Cas{"AlimOFF_horloge_haute", 0xF2, [] { AlimOFF(kPort); }, {W(0x00)}},
        Cas{"AlimOFF_RAZ_haute", 0xF4, [] { AlimOFF(kPort); }, {W(0x00)}},
        Cas{"AlimOFF_tout_haut", 0xFF, [] { AlimOFF(kPort); }, {W(0x00)}},
        Cas{"RAZ_UP_1", 0xF0, [] { RAZ_UP(kPort, 1); }, {R(0xF0), W(0xF4)}},
        Cas{"RAZ_UP_0", 0xF4, [] { RAZ_UP(kPort, 0); }, {R(0xF4), W(0xF0)}},
        Cas{"Horloge_1", 0xF4, [] { Horloge(kPort, 1); }, {R(0xF4), W(0xF6)}},
        Cas{"Horloge_0", 0xF6, [] { Horloge(kPort, 0); }, {R(0xF6), W(0xF4)}},
        Cas{"Horloge_1_deja_haute", 0xF2, [] { Horloge(kPort, 1); }, {R(0xF2), W(0xF2)}},
        Cas{"Horloge_0_deja_basse", 0xF0, [] { Horloge(kPort, 0); }, {R(0xF0), W(0xF0)}},
        Cas{"Horloge_niveau_5", 0xF0, [] { Horloge(kPort, 5); }, {R(0xF0), W(0xF2)}},
        Cas{"Horloge_niveau_moins_1", 0xF0, [] { Horloge(kPort, -1); }, {R(0xF0), W(0xF2)}},
        Cas{"RAZ_UP_niveau_moins_1", 0xF0, [] { RAZ_UP(kPort, -1); }, {R(0xF0), W(0xF4)}},
        Cas{"RAZ_UP_garde_les_autres_lignes", 0x0B, [] { RAZ_UP(kPort, 1); }, {R(0x0B), W(0x0F)}},
        Cas{"Horloge_garde_les_autres_lignes", 0xFF, [] { Horloge(kPort, 0); }, {R(0xFF), W(0xFD)}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Lignes, ChaineDeLImpulsionDeRAZ)
{
    Reinitialiser();
    donnees = 0xF0;
    RAZ_UP(kPort, 1);
    Horloge(kPort, 1);
    Horloge(kPort, 0);
    RAZ_UP(kPort, 0);
    // The register carries the state from call to call, so each read-back must equal the write
    // before it: 0xF4, 0xF6, 0xF4.
    EXPECT_EQ(journal, (std::vector<Evenement>{R(0xF0), W(0xF4), R(0xF4), W(0xF6), R(0xF6), W(0xF4),
                                               R(0xF4), W(0xF0)}));
}

TEST(Lignes, LireSortieNeRegardeQueLeBit7)
{
    struct { unsigned char statut; char chiffre; } cas[] = {
        {0x80, '0'}, {0x7F, '1'}, {0xFF, '0'}, {0x00, '1'}, {0x87, '0'}, {0x78, '1'}};
    for (auto [statut, chiffre] : cas) {
        Reinitialiser();
        // The fake shows line high as a clear bit 7 and puts the other bits beside it.
        reglage.carte = std::string(1, chiffre);
        // The mask drops bit 7, which the card's digit supplies: 0x87 leaves 0x07 here, and '0'
        // sets bit 7 to give 0x87 again.
        reglage.autresBits = statut & 0x7F;
        EXPECT_EQ(LireSortie(kPort), chiffre) << "status 0x" << std::hex << int(statut);
        EXPECT_EQ(journal, (std::vector<Evenement>{{Genre::Statut, kPort + 1, statut}}));
    }
}

} // namespace
