// The whole read-out against the fake port and the fake output.
#include "attendu.h"
#include "factice/port_factice.h"
#include "linux/messages.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace factice;

namespace {

bool EstAcces(const Evenement& e)
{
    return e.genre == Genre::Ecriture || e.genre == Genre::Relecture || e.genre == Genre::Statut;
}

std::vector<Evenement> Acces()
{
    std::vector<Evenement> a;
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(a), EstAcces);
    return a;
}

std::string Sortie()
{
    std::string s;
    for (const auto& e : journal)
        if (e.genre == Genre::Caractere)
            s += static_cast<char>(e.valeur);
    return s;
}

int Lire(const std::string& bits)
{
    Reinitialiser();
    reglage.carte = bits;
    return LancerEurochip();
}

const std::string kMelange =
    "1000101110010110000000011111111101001101110001010010011000100111"
    "0010111101000001111001011100001011111110000000000000000110110001";

TEST(Lecture, TraceExacteDes652Acces)
{
    EXPECT_EQ(Lire(kMelange), 0);
    auto a = Acces();
    EXPECT_EQ(a.size(), 652u);
    EXPECT_EQ(std::count_if(a.begin(), a.end(), [](auto& e) { return e.genre == Genre::Ecriture; }), 263);
    EXPECT_EQ(std::count_if(a.begin(), a.end(), [](auto& e) { return e.genre == Genre::Relecture; }), 261);
    EXPECT_EQ(a, attendu::Trace(kMelange, Reglage{}.autresBits));
    EXPECT_EQ(PortLPT, 0x378);
    EXPECT_EQ(donnees, 0x00) << "card left powered";
}

TEST(Lecture, ExempleDeLaDocumentation)
{
    Lire(attendu::Alterne());
    const std::string ligne = "\n  0101 0101  0101 0101  0101 0101  0101 0101";
    EXPECT_EQ(Sortie(), "\n\n  Contenu de la telecarte Eurochip :" + ligne + ligne + ligne + ligne + "\n\n");
}

struct Carte {
    const char* nom;
    std::string bits;
    int statut = 0; // 3: every bit alike, no card answered
};

void PrintTo(const Carte& c, std::ostream* os) { *os << c.nom; }

class Listage : public testing::TestWithParam<Carte> {};

TEST_P(Listage, MontreLesBitsDansLOrdre)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lire(GetParam().bits), GetParam().statut);
    std::string erreurs = testing::internal::GetCapturedStderr();
    // A card that never changed its line: a warning after the listing, which is still whole.
    EXPECT_EQ(erreurs.rfind("eurochip : les 128 bits lus valent ", 0) == 0, GetParam().statut == 3) << erreurs;
    std::string s = Sortie();
    EXPECT_EQ(s.size(), 220u);
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 8);
    EXPECT_EQ(s, attendu::Listage(GetParam().bits));
}

INSTANTIATE_TEST_SUITE_P(Cartes, Listage,
                         testing::Values(Carte{"alternee", attendu::Alterne()},
                                         Carte{"uns", std::string(128, '1'), 3},
                                         Carte{"zeros", std::string(128, '0'), 3},
                                         Carte{"melangee", kMelange}),
                         [](const auto& info) { return std::string(info.param.nom); });

// Where each piece of output falls between the port accesses.
TEST(Lecture, LaSortieTombeEntreLesBonsAcces)
{
    Lire(kMelange);
    // Index in the journal of the k-th port access.
    std::vector<size_t> position;
    for (size_t i = 0; i < journal.size(); i++)
        if (EstAcces(journal[i]))
            position.push_back(i);
    ASSERT_EQ(position.size(), 652u);

    ASSERT_EQ(journal[0], (Evenement{Genre::Ouverture, 0x378, 0}));
    ASSERT_EQ(journal[1].genre, Genre::Protection) << "handlers installed before the card is powered";

    // Accesses 0-10: power and reset pulse. The heading comes after them and before the first clock.
    std::string entete;
    for (size_t i = position[10] + 1; i < position[11]; i++)
        entete += static_cast<char>(journal[i].valeur);
    EXPECT_EQ(entete, "\n\n  Contenu de la telecarte Eurochip :");

    // Each bit's separators and digit follow its sample and come before the next clock edge.
    for (int n = 0; n < 128; n++) {
        size_t echantillon = position[11 + 5 * n + 4];
        size_t suivant = position[11 + 5 * n + 5];
        ASSERT_EQ(journal[echantillon].genre, Genre::Statut);
        std::string ecrit;
        for (size_t i = echantillon + 1; i < suivant; i++)
            ecrit += static_cast<char>(journal[i].valeur);
        std::string attendu = std::string(n % 32 == 0 ? "\n" : "") + (n % 4 == 0 ? " " : "") +
                              (n % 8 == 0 ? " " : "") + kMelange[n];
        EXPECT_EQ(ecrit, attendu) << "bit " << n;
    }

    // The port let go of once the card is off, then the closing newlines.
    EXPECT_EQ(journal[position[651]], (Evenement{Genre::Ecriture, 0x378, 0x00}));
    ASSERT_EQ(journal.size(), position[651] + 4);
    EXPECT_EQ(journal[position[651] + 1].genre, Genre::Fermeture);
    EXPECT_EQ(journal[position[651] + 2], (Evenement{Genre::Caractere, 0, '\n'}));
    EXPECT_EQ(journal[position[651] + 3], (Evenement{Genre::Caractere, 0, '\n'}));
}

TEST(Lecture, PortRefuseNiAccesNiSortie)
{
    Reinitialiser();
    reglage.refuser = true;
    EXPECT_EQ(LancerEurochip(), 1);
    EXPECT_EQ(journal, (std::vector<Evenement>{{Genre::Ouverture, 0x378, 0}}));
}

TEST(Lecture, SortieEchoueeLectureMeneeAuBoutPuisStatut1)
{
    Reinitialiser();
    reglage.sortieReussie = false;
    EXPECT_EQ(LancerEurochip(), 1);
    EXPECT_EQ(Acces().size(), 652u);
    EXPECT_EQ(donnees, 0x00);
}

// A read-back of the data register that is not what was written stops the read-out at that
// very access: card off, no more of the listing, status 3.
TEST(Relecture, DifferenteArreteLaLectureCarteCoupee)
{
    struct Cas {
        const char* nom;
        unsigned char (*relecture)(unsigned char, int);
        size_t acces; // accesses made, the switch-off included
        unsigned char lu;
    } cas[] = {
        // Nothing at the address: the first read-back, right after power-on.
        {"rien_a_cette_adresse", [](unsigned char, int) -> unsigned char { return 0xFF; }, 3, 0xFF},
        // Lines that another writer or a port mode changes mid-read-out.
        {"au_milieu", [](unsigned char d, int a) -> unsigned char { return a == 301 ? d ^ 0x20 : d; }, 303, 0xD2},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Reinitialiser();
        reglage.relecture = c.relecture;
        EXPECT_EQ(LancerEurochip(), 3);
        auto a = Acces();
        ASSERT_EQ(a.size(), c.acces);
        EXPECT_EQ(a[c.acces - 2].valeur, c.lu);
        EXPECT_EQ(a.back(), (Evenement{Genre::Ecriture, 0x378, 0x00}));
        auto fausse = std::find_if(journal.begin(), journal.end(),
                                   [](const Evenement& e) { return e.genre == Genre::RelectureFausse; });
        ASSERT_NE(fausse, journal.end());
        EXPECT_EQ(fausse->port, c.acces == 3 ? 0xF0 : 0xF2) << "the value written last";
        EXPECT_EQ(fausse->valeur, c.lu);
        EXPECT_EQ(Sortie().find("\n\n", 2), std::string::npos) << "the listing was closed";
    }
}

std::string Inverser(std::string bits, std::initializer_list<int> positions)
{
    for (int n : positions)
        bits[n] = bits[n] == '1' ? '0' : '1';
    return bits;
}

// Several reads: each bit as most gave it, the first read on a tie; every bit that differed
// named by its position and its place in the listing; the listing out only at the end.
TEST(Lectures, MajoriteEtBitsInstables)
{
    struct Cas {
        const char* nom;
        std::vector<std::string> lectures;
        std::string liste;
        int statut;
        std::string erreurs;
    } cas[] = {
        {"stables", {kMelange, kMelange, kMelange}, kMelange, 0, ""},
        {"majorite",
         {kMelange, Inverser(kMelange, {5, 100}), Inverser(kMelange, {5})},
         Inverser(kMelange, {5}),
         4,
         "eurochip : bit 6 instable (ligne 4, colonne 9 du listage) : 2 lectures sur 3 à 1 ; mauvais contact ?\n"
         "eurochip : bit 101 instable (ligne 7, colonne 8 du listage) : 2 lectures sur 3 à 1 ; mauvais contact ?\n"},
        {"egalite_la_premiere_decide",
         {kMelange, Inverser(kMelange, {127})},
         kMelange,
         4,
         "eurochip : bit 128 instable (ligne 7, colonne 44 du listage) : 1 lecture sur 2 à 1 ; mauvais contact ?\n"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Reinitialiser();
        for (const std::string& l : c.lectures)
            reglage.carte += l;
        reglage.carte.erase(0, 2); // the default card's two digits
        testing::internal::CaptureStderr();
        EXPECT_EQ(LancerEurochip({"--reads", std::to_string(c.lectures.size())}), c.statut);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.erreurs);
        EXPECT_EQ(Sortie(), attendu::Listage(c.liste));
        // Each read whole, from power-on to switch-off, then the listing in one piece.
        std::vector<Evenement> attendues;
        for (const std::string& l : c.lectures) {
            auto t = attendu::Trace(l, Reglage{}.autresBits);
            attendues.insert(attendues.end(), t.begin(), t.end());
        }
        EXPECT_EQ(Acces(), attendues);
        size_t dernier = 0;
        for (size_t i = 0; i < journal.size(); i++)
            if (EstAcces(journal[i]))
                dernier = i;
        for (size_t i = 0; i < dernier; i++)
            ASSERT_NE(journal[i].genre, Genre::Caractere) << "listing begun before the last read, at " << i;
    }
}

// The Linux words for it: the port, the means, both values, what to look at.
TEST(Relecture, LeMessageNommeLePortLesValeursEtLesCauses)
{
    struct { int base; const char* chemin; const char* attendu; } cas[] = {
        {0x278, "/dev/parport1",
         "eurochip : le registre de données du port 0x278 (par /dev/parport1) a relu 0xff au lieu de 0xf0 écrit : "
         "rien ne répond à cette adresse, ou le port est réglé en EPP ou ECP dans le setup du BIOS au lieu de SPP "
         "(normal, compatible) ; carte mise hors tension, pas de listage\n"},
        {0xd010, nullptr,
         "eurochip : le registre de données du port 0xd010 a relu 0xff au lieu de 0xf0 écrit : "},
    };
    for (auto c : cas) {
        testing::internal::CaptureStderr();
        DireRelectureFausse(c.base, c.chemin, 0xF0, 0xFF);
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(c.attendu, 0), 0u);
    }
}

} // namespace
