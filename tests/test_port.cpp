// The Linux port layer over faked means: which means it asks for and in what order, when the
// privileges go, the fallback and its absence, and the accesses through the means chosen.
#include "factice/moyens_factice.h"
#include "linux/options.h"
#include "plateforme.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Mots = std::vector<std::string>;

int switchOffPort; // where a signal's switch-off writes

struct Cas {
    const char* nom;
    Choix choix;
    int port;
    moyens::Reponses reponses;
    bool ouvert;
    Mots demandes;          // the journal of OuvrirPort
    Mots acces = {};        // that of a write of 0xF0, a read-back, a status read, then FermerPort
    const char* message = ""; // the start of what standard error shows, when refused
};

void PrintTo(const Cas& c, std::ostream* os) { *os << c.nom; }

class Ouverture : public testing::TestWithParam<Cas> {};

TEST_P(Ouverture, DemandeLePortPuisAbandonneLesPrivileges)
{
    const Cas& c = GetParam();
    choix = c.choix;
    moyens::reponses = c.reponses;
    moyens::journal.clear();
    testing::internal::CaptureStderr();
    bool ouvert = OuvrirPort(c.port);
    std::string erreurs = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ouvert, c.ouvert);
    EXPECT_EQ(moyens::journal, c.demandes);
    EXPECT_EQ(erreurs.rfind(c.message, 0), 0u) << erreurs;
    EXPECT_EQ(erreurs.empty(), c.ouvert) << erreurs;
    if (!ouvert)
        return;

    moyens::journal.clear();
    EcrirePort(c.port, 0xF0);
    LirePort(c.port);
    LirePort(c.port + 1);
    // A signal's switch-off during the release, and one after it: the port is no longer open.
    switchOffPort = c.port;
    moyens::reponses.duringRelease = [] { EcrirePort(switchOffPort, 0x00); };
    FermerPort();
    EcrirePort(c.port, 0x00);
    EXPECT_EQ(moyens::journal, c.acces);
}

const Choix kDefaut{};
const Choix kDevice{Moyen::Peripherique, "/dev/parport1"};
const Choix kPort{Moyen::Direct};

const Mots kParPeripherique = {"PPWDATA 7 0xf0", "PPRDATA 7", "PPRSTATUS 7", "liberer 7"};

INSTANTIATE_TEST_SUITE_P(
    Cas, Ouverture,
    testing::Values(
        Cas{"peripherique", kDefaut, 0x378, {}, true, {"reserver /dev/parport0", "abandonner"}, kParPeripherique},
        Cas{"repli_peripherique_absent", kDefaut, 0x378, {.erreurPeripherique = ENOENT}, true,
            {"reserver /dev/parport0", "ioperm 0x378", "abandonner"}, {"out 0x378 0xf0", "in 0x378", "in 0x379"}},
        Cas{"repli_reservation_refusee", kDefaut, 0x378, {.erreurPeripherique = ENXIO, .reservation = true}, true,
            {"reserver /dev/parport0", "ioperm 0x378", "abandonner"}, {"out 0x378 0xf0", "in 0x378", "in 0x379"}},
        Cas{"ni_l_un_ni_l_autre", kDefaut, 0x378, {.erreurPeripherique = EACCES, .erreurDirecte = EPERM}, false,
            {"reserver /dev/parport0", "ioperm 0x378"}, {},
            "eurochip : le port parallèle est inaccessible, ni par /dev/parport0 ni en accès direct :\n"
            "  ouverture de /dev/parport0 refusée"},
        // The path is the user's: no privilege left when it is opened.
        Cas{"device", kDevice, 0x378, {}, true, {"abandonner", "reserver /dev/parport1", "abandonner"},
            kParPeripherique},
        Cas{"device_sans_repli", kDevice, 0x378, {.erreurPeripherique = ENOENT}, false,
            {"abandonner", "reserver /dev/parport1"}, {}, "eurochip : ouverture de /dev/parport1 impossible"},
        Cas{"port", kPort, 0xd010, {}, true, {"ioperm 0xd010", "abandonner"},
            {"out 0xd010 0xf0", "in 0xd010", "in 0xd011"}},
        Cas{"port_sans_repli", kPort, 0x278, {.erreurDirecte = EPERM, .privilegie = true}, false,
            {"ioperm 0x278"}, {}, "eurochip : le noyau refuse l'accès au port 0x278"},
        Cas{"privileges_gardes_peripherique_rendu", kDefaut, 0x378, {.abandon = false}, false,
            {"reserver /dev/parport0", "abandonner", "liberer 7"}, {},
            "eurochip : impossible d'abandonner les privilèges"},
        Cas{"privileges_gardes_acces_direct", kPort, 0x378, {.abandon = false}, false,
            {"ioperm 0x378", "abandonner"}, {}, "eurochip : impossible d'abandonner les privilèges"}),
    [](const auto& info) { return std::string(info.param.nom); });

} // namespace
