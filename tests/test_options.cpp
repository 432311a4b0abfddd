// The command line, against the fake port: what each one chooses, and that help, version and
// every usage error end the program before any port is asked for.
#include "attendu.h"
#include "factice/port_factice.h"
#include "linux/options.h"

#include <gtest/gtest.h>

using namespace factice;

namespace {

struct Lancement {
    int statut;
    std::string sortie, erreurs;
    Moyen moyen;
    std::string peripherique;
};

Lancement Lancer(const std::vector<std::string>& arguments)
{
    Reinitialiser();
    choix = Choix{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Lancement l;
    l.statut = LancerEurochip(arguments);
    l.moyen = choix.moyen;
    l.peripherique = choix.peripherique;
    fflush(stdout);
    l.sortie = testing::internal::GetCapturedStdout();
    l.erreurs = testing::internal::GetCapturedStderr();
    return l;
}

std::string Aide()
{
    return Lancer({"--help"}).sortie;
}

struct Lecture {
    const char* nom;
    std::vector<std::string> arguments;
    Moyen moyen;
    const char* peripherique;
    int port;
};

void PrintTo(const Lecture& c, std::ostream* os) { *os << c.nom; }

class OptionsDeLecture : public testing::TestWithParam<Lecture> {};

TEST_P(OptionsDeLecture, ChoisissentLeMoyenEtLePort)
{
    const Lecture& c = GetParam();
    Lancement l = Lancer(c.arguments);
    EXPECT_EQ(l.statut, 0) << l.erreurs;
    EXPECT_EQ(l.erreurs, "");
    EXPECT_EQ(l.moyen, c.moyen);
    EXPECT_EQ(l.peripherique, c.peripherique);
    EXPECT_EQ(PortLPT, c.port);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0], (Evenement{Genre::Ouverture, c.port, 0}));
    std::vector<Evenement> acces;
    for (const Evenement& e : journal)
        if (e.genre == Genre::Ecriture || e.genre == Genre::Relecture || e.genre == Genre::Statut)
            acces.push_back(e);
    EXPECT_EQ(acces, attendu::Trace(attendu::Alterne(), Reglage{}.autresBits, c.port));
}

INSTANTIATE_TEST_SUITE_P(
    Cas, OptionsDeLecture,
    testing::Values(
        Lecture{"sans_option", {}, Moyen::Defaut, "/dev/parport0", 0x378},
        Lecture{"fin_des_options", {"--"}, Moyen::Defaut, "/dev/parport0", 0x378},
        Lecture{"device", {"--device", "/dev/parport1"}, Moyen::Peripherique, "/dev/parport1", 0x378},
        Lecture{"device_egal", {"--device=/dev/parport2"}, Moyen::Peripherique, "/dev/parport2", 0x378},
        Lecture{"device_abrege", {"--dev", "/dev/parport1"}, Moyen::Peripherique, "/dev/parport1", 0x378},
        Lecture{"port_hexa", {"--port", "0x278"}, Moyen::Direct, "/dev/parport0", 0x278},
        Lecture{"port_hexa_majuscules", {"--port=0XD010"}, Moyen::Direct, "/dev/parport0", 0xd010},
        Lecture{"port_decimal", {"--port", "632"}, Moyen::Direct, "/dev/parport0", 0x278},
        Lecture{"port_plus_petit", {"--port", "4"}, Moyen::Direct, "/dev/parport0", 4},
        Lecture{"port_plus_grand", {"--port", "0xfffc"}, Moyen::Direct, "/dev/parport0", 0xfffc},
        Lecture{"port_lpt3", {"--port", "0x3bc"}, Moyen::Direct, "/dev/parport0", 0x3bc},
        Lecture{"port_le_dernier_compte", {"--port", "0x278", "--port", "0x378"}, Moyen::Direct,
                "/dev/parport0", 0x378}),
    [](const auto& info) { return std::string(info.param.nom); });

struct Erreur {
    const char* nom;
    std::vector<std::string> arguments;
    const char* message; // the line before the usage
};

void PrintTo(const Erreur& c, std::ostream* os) { *os << c.nom; }

class ErreurDUsage : public testing::TestWithParam<Erreur> {};

TEST_P(ErreurDUsage, UsageSurLErreurStatut2RienDeTouche)
{
    const std::string aide = Aide();
    Lancement l = Lancer(GetParam().arguments);
    EXPECT_EQ(l.statut, 2);
    EXPECT_EQ(l.sortie, "");
    EXPECT_EQ(l.erreurs, std::string("eurochip : ") + GetParam().message + "\n" + aide);
    EXPECT_TRUE(journal.empty()) << "the port was asked for";
}

#define ADRESSE_INVALIDE(texte)                                                                   \
    "adresse de port invalide : « " texte " » (de 0x1 à 0xfffe, en hexadécimal avec 0x ou en "    \
    "décimal)"

#define MULTIPLE_DE_4(texte) "adresse de port invalide : « " texte " » (la base d'un port parallèle est un multiple de 4)"

INSTANTIATE_TEST_SUITE_P(
    Cas, ErreurDUsage,
    testing::Values(
        Erreur{"port_zero", {"--port", "0"}, ADRESSE_INVALIDE("0")},
        Erreur{"port_zero_hexa", {"--port", "0x0"}, ADRESSE_INVALIDE("0x0")},
        Erreur{"port_ffff", {"--port", "0xffff"}, ADRESSE_INVALIDE("0xffff")},
        Erreur{"port_65535", {"--port", "65535"}, ADRESSE_INVALIDE("65535")},
        Erreur{"port_trop_grand", {"--port", "0x10378"}, ADRESSE_INVALIDE("0x10378")},
        Erreur{"port_debordant", {"--port", "99999999999999999999"}, ADRESSE_INVALIDE("99999999999999999999")},
        Erreur{"port_negatif", {"--port", "-888"}, ADRESSE_INVALIDE("-888")},
        Erreur{"port_signe_plus", {"--port", "+888"}, ADRESSE_INVALIDE("+888")},
        Erreur{"port_espace", {"--port", " 888"}, ADRESSE_INVALIDE(" 888")},
        Erreur{"port_0x_seul", {"--port", "0x"}, ADRESSE_INVALIDE("0x")},
        Erreur{"port_suivi_de_texte", {"--port", "0x378z"}, ADRESSE_INVALIDE("0x378z")},
        Erreur{"port_zero_en_tete", {"--port", "0378"}, ADRESSE_INVALIDE("0378")},
        Erreur{"port_vide", {"--port="}, ADRESSE_INVALIDE("")},
        Erreur{"port_pas_multiple_de_4", {"--port", "0x37a"}, MULTIPLE_DE_4("0x37a")},
        Erreur{"port_un", {"--port", "1"}, MULTIPLE_DE_4("1")},
        Erreur{"port_fffe", {"--port", "0xfffe"}, MULTIPLE_DE_4("0xfffe")},
        Erreur{"port_sans_valeur", {"--port"}, "l'option --port demande une valeur"},
        Erreur{"lectures_zero", {"--reads", "0"}, "nombre de lectures invalide : « 0 » (de 1 à 16)"},
        Erreur{"lectures_17", {"--reads", "17"}, "nombre de lectures invalide : « 17 » (de 1 à 16)"},
        Erreur{"lectures_texte", {"--reads", "3x"}, "nombre de lectures invalide : « 3x » (de 1 à 16)"},
        Erreur{"delai_negatif", {"--delay", "-1"}, "délai invalide : « -1 » (de 0 à 100000 microsecondes)"},
        Erreur{"delai_trop_long", {"--delay", "100001"}, "délai invalide : « 100001 » (de 0 à 100000 microsecondes)"},
        Erreur{"attente_vide", {"--wait="}, "attente invalide : «  » (de 0 à 3600 secondes)"},
        Erreur{"attente_trop_longue", {"--wait", "3601"}, "attente invalide : « 3601 » (de 0 à 3600 secondes)"},
        Erreur{"format_inconnu", {"--format", "xml"}, "format invalide : « xml » (listing, hex ou json)"},
        Erreur{"format_abrege", {"--format=js"}, "format invalide : « js » (listing, hex ou json)"},
        Erreur{"format_sans_valeur", {"--format"}, "l'option --format demande une valeur"},
        Erreur{"bavard_avec_valeur", {"--verbose=2"}, "option invalide : --verbose=2"},
        Erreur{"device_sans_valeur", {"--device"}, "l'option --device demande une valeur"},
        Erreur{"device_vide", {"--device", ""}, "chemin de périphérique vide"},
        Erreur{"option_inconnue", {"--prot", "0x278"}, "option inconnue : --prot"},
        Erreur{"lettre_inconnue", {"-p", "0x278"}, "option inconnue : -p"},
        Erreur{"aide_avec_valeur", {"--help=1"}, "option invalide : --help=1"},
        Erreur{"argument_en_trop", {"0x278"}, "argument en trop : 0x278"},
        Erreur{"argument_apres_fin_des_options", {"--", "--port"}, "argument en trop : --port"},
        Erreur{"aide_et_argument_en_trop", {"-h", "x"}, "argument en trop : x"},
        Erreur{"device_et_port", {"--device", "/dev/parport1", "--port", "0x278"},
               "--device et --port s'excluent"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Options, AideEtVersionSurLaSortieStatut0RienDeTouche)
{
    struct { std::vector<std::string> arguments; std::string debut; } cas[] = {
        {{"--help"}, "Usage : eurochip [--device CHEMIN | --port ADRESSE] [--reads N] [--delay US] [--wait S] [-v]\n"},
        {{"-h"}, "Usage : eurochip [--device CHEMIN | --port ADRESSE] [--reads N] [--delay US] [--wait S] [-v]\n"},
        {{"--version"}, "eurochip " EUROCHIP_VERSION "\n"},
        {{"-V"}, "eurochip " EUROCHIP_VERSION "\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.arguments[0]);
        Lancement l = Lancer(c.arguments);
        EXPECT_EQ(l.statut, 0);
        EXPECT_EQ(l.sortie.rfind(c.debut, 0), 0u) << l.sortie;
        EXPECT_EQ(l.erreurs, "");
        EXPECT_TRUE(journal.empty());
    }
    EXPECT_EQ(Lancer({"--version"}).sortie, "eurochip " EUROCHIP_VERSION "\n");
}

TEST(Options, DelaiAttenteBavard)
{
    Lancement l = Lancer({"--delay", "250", "--wait=0", "-v"});
    EXPECT_EQ(l.statut, 0) << l.erreurs;
    EXPECT_EQ(choix.delai, 250);
    EXPECT_EQ(choix.attente, 0);
    EXPECT_TRUE(choix.bavard);
    Lancer({});
    EXPECT_EQ(choix.delai, 0);
    EXPECT_EQ(choix.attente, 10);
    EXPECT_FALSE(choix.bavard);
}

// Run with raised privileges by a user other than root, --port goes only to a parallel port:
// the three usual bases or one the kernel found. Without them, or as root, anywhere.
TEST(Options, PortSousPrivilegesSeulementUnPortParallele)
{
    const int noyau[] = {0xd010, 0xd020};
    struct { int base; bool eleve, root, permis; } cas[] = {
        {0x378, true, false, true},  {0x278, true, false, true},   {0x3bc, true, false, true},
        {0xd010, true, false, true}, {0xd020, true, false, true},  {0xcf8, true, false, false},
        {0x3f8, true, false, false}, {0xd014, true, false, false}, {0xcf8, false, false, true},
        {0xcf8, true, true, true},
    };
    for (auto c : cas) {
        SCOPED_TRACE(testing::Message() << std::hex << c.base << " eleve " << c.eleve << " root " << c.root);
        EXPECT_EQ(PortPermis(c.base, c.eleve, c.root, noyau, 2), c.permis);
    }
    EXPECT_FALSE(PortPermis(0xd010, true, false, noyau, 0)) << "a base the kernel does not list";
}

} // namespace
