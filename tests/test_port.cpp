// The Linux port layer over faked means: which means it asks for and in what order, when the
// privileges go, the fallback and where there is none, a busy port, and the accesses through
// the means chosen, a failed one included.
#include "factice/moyens_factice.h"
#include "linux/echeance.h"
#include "linux/options.h"
#include "linux/port.h"
#include "linux/verrou.h"
#include "plateforme.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace {

using Mots = std::vector<std::string>;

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
    EcrireOctet(c.port, 0xF0);
    LireOctet(c.port);
    LireOctet(c.port + 1);
    FermerPort();
    CouperCarte(); // a late signal's switch-off: the port is no longer open
    EXPECT_EQ(moyens::journal, c.acces);
}

const Choix kDefaut{};
const Choix kDevice{Moyen::Peripherique, "/dev/parport1"};
const Choix kPort{Moyen::Direct};
const Choix kPortSansAttente{.moyen = Moyen::Direct, .attente = 0};

const Mots kParPeripherique = {"PPWDATA 7 0xf0", "PPRDATA 7", "PPRSTATUS 7", "liberer 7"};
const Mots kEnDirect = {"out 0x378 0xf0", "in 0x378", "in 0x379"};

moyens::Reponses Reservation(Reservation etat, int erreur, const char* detenteur = "")
{
    return {.erreurPeripherique = erreur, .etat = etat, .detenteur = detenteur};
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Ouverture,
    testing::Values(
        Cas{"peripherique", kDefaut, 0x378, {}, true, {"reserver /dev/parport0 10", "abandonner"}, kParPeripherique},
        // No device, or one refused to this user: direct access, under the lock.
        Cas{"repli_peripherique_absent", kDefaut, 0x378, {.erreurPeripherique = ENOENT}, true,
            {"reserver /dev/parport0 10", "verrou 0x378", "ioperm 0x378", "abandonner"}, kEnDirect},
        Cas{"repli_sans_pilote", kDefaut, 0x378, {.erreurPeripherique = ENXIO}, true,
            {"reserver /dev/parport0 10", "verrou 0x378", "ioperm 0x378", "abandonner"}, kEnDirect},
        Cas{"repli_peripherique_refuse", kDefaut, 0x378, {.erreurPeripherique = EACCES}, true,
            {"reserver /dev/parport0 10", "verrou 0x378", "ioperm 0x378", "abandonner"}, kEnDirect},
        // A device there whose port cannot be had: never gone around.
        Cas{"pas_de_repli_port_occupe", kDefaut, 0x378, Reservation(Reservation::Occupee, 0, "lp"), false,
            {"reserver /dev/parport0 10"}, {},
            "eurochip : le port de /dev/parport0 est toujours occupé par « lp » au bout de l'attente"},
        Cas{"pas_de_repli_exclusif", kDefaut, 0x378, Reservation(Reservation::Exclusive, ENXIO, "ppdev0"), false,
            {"reserver /dev/parport0 10"}, {},
            "eurochip : le port de /dev/parport0 est tenu en exclusivité par un autre programme : « ppdev0 »"},
        Cas{"pas_de_repli_reservation_interrompue", kDefaut, 0x378, Reservation(Reservation::Echeance, ETIMEDOUT),
            false, {"reserver /dev/parport0 10"}, {}, "eurochip : la réservation du port par /dev/parport0 n'a pas abouti"},
        Cas{"pas_de_repli_autre_echec", kDefaut, 0x378, Reservation(Reservation::Echec, EINVAL), false,
            {"reserver /dev/parport0 10"}, {}, "eurochip : réservation du port par /dev/parport0 impossible"},
        Cas{"pas_de_repli_ouverture_autre", kDefaut, 0x378, {.erreurPeripherique = EIO}, false,
            {"reserver /dev/parport0 10"}, {}, "eurochip : ouverture de /dev/parport0 impossible"},
        Cas{"ni_l_un_ni_l_autre", kDefaut, 0x378, {.erreurPeripherique = EACCES, .erreurDirecte = EPERM}, false,
            {"reserver /dev/parport0 10", "verrou 0x378", "ioperm 0x378"}, {},
            "eurochip : le port parallèle est inaccessible, ni par /dev/parport0 ni en accès direct :\n"
            "  ouverture de /dev/parport0 refusée"},
        // The path is the user's: no privilege left when it is opened.
        Cas{"device", kDevice, 0x378, {}, true, {"abandonner", "reserver /dev/parport1 10", "abandonner"},
            kParPeripherique},
        Cas{"device_sans_repli", kDevice, 0x378, {.erreurPeripherique = ENOENT}, false,
            {"abandonner", "reserver /dev/parport1 10"}, {}, "eurochip : ouverture de /dev/parport1 impossible"},
        Cas{"port", kPort, 0xd010, {}, true, {"verrou 0xd010", "ioperm 0xd010", "abandonner"},
            {"out 0xd010 0xf0", "in 0xd010", "in 0xd011"}},
        // A lock file that cannot be had is no reason to refuse.
        Cas{"port_sans_fichier_de_verrou", kPort, 0x378, {.verrou = -1}, true,
            {"verrou 0x378", "ioperm 0x378", "abandonner"}, kEnDirect},
        Cas{"port_sans_repli", kPort, 0x278, {.erreurDirecte = EPERM, .privilegie = true}, false,
            {"verrou 0x278", "ioperm 0x278"}, {}, "eurochip : le noyau refuse l'accès au port 0x278"},
        // Busy: another eurochip, or the kernel's own port at that base; nothing asked for.
        Cas{"port_verrou_tenu", kPortSansAttente, 0x378, {.verrou = VERROU_TENU}, false, {"verrou 0x378"}, {},
            "eurochip : le port 0x378 est déjà lu par un autre eurochip (verrou tenu) : rien n'a été touché"},
        Cas{"port_du_noyau_actif", kPortSansAttente, 0x378, {.baseNoyau = 0x378, .actif = "lp"}, false, {}, {},
            "eurochip : le port 0x378 est celui de parport0, occupé par « lp » : rien n'a été touché"},
        Cas{"port_du_noyau_libre", kPort, 0x378, {.baseNoyau = 0x378}, true,
            {"verrou 0x378", "ioperm 0x378", "abandonner"}, kEnDirect},
        Cas{"privileges_gardes_peripherique_rendu", kDefaut, 0x378, {.abandon = false}, false,
            {"reserver /dev/parport0 10", "abandonner", "liberer 7"}, {},
            "eurochip : impossible d'abandonner les privilèges"},
        Cas{"privileges_gardes_acces_direct", kPort, 0x378, {.abandon = false}, false,
            {"verrou 0x378", "ioperm 0x378", "abandonner"}, {}, "eurochip : impossible d'abandonner les privilèges"}),
    [](const auto& info) { return std::string(info.param.nom); });

// The kernel's port stays held all along: the wait lasts --wait, then the refusal.
TEST(Attente, PortDuNoyauOccupeJusquAuBoutDeLAttente)
{
    choix = Choix{.moyen = Moyen::Direct, .attente = 1};
    moyens::reponses = {.baseNoyau = 0x278, .actif = "ppdev0"};
    moyens::journal.clear();
    testing::internal::CaptureStderr();
    auto debut = std::chrono::steady_clock::now();
    EXPECT_FALSE(OuvrirPort(0x278));
    double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    std::string erreurs = testing::internal::GetCapturedStderr();
    EXPECT_GE(duree, 1.0);
    EXPECT_LT(duree, 3.0);
    const std::string qui = "le port 0x278 est celui de parport0, occupé par « ppdev0 » (un programme passant par "
                            "/dev/parport0)";
    EXPECT_EQ(erreurs, "eurochip : " + qui + " : attente de sa libération (au plus 1 s)\n" + "eurochip : " + qui +
                           ", toujours au bout de l'attente : rien n'a été touché ; relancez eurochip quand il sera "
                           "libre\n");
    EXPECT_TRUE(moyens::journal.empty());
}

// A ppdev request that fails mid-read-out is never a bit: the card is switched off and the
// port given back, the request named, status 1. The fake's journal goes to standard error
// as it is made, in brackets.
TEST(Acces, RequeteRateeArreteLaLectureCarteCoupee)
{
    struct { int rate; const char* avant; const char* requete; } cas[] = {
        {1, "", "PPWDATA"},
        {2, "\\[PPRDATA 7\\]\n", "PPRDATA"},
        {3, "\\[PPRDATA 7\\]\n\\[PPRSTATUS 7\\]\n", "PPRSTATUS"},
    };
    for (auto [rate, avant, requete] : cas) {
        SCOPED_TRACE(requete);
        EXPECT_EXIT(
            {
                choix = kDefaut;
                moyens::reponses = {.requeteRatee = rate};
                if (!OuvrirPort(0x378))
                    _exit(99);
                moyens::reponses.journalSurErreurs = true;
                EcrireOctet(0x378, 0xF0);
                LireOctet(0x378);
                LireOctet(0x379);
                _exit(98);
            },
            testing::ExitedWithCode(1),
            std::string("^\\[PPWDATA 7 0xf0\\]\n") + (rate == 1 ? "" : avant) + "eurochip : la requête " +
                requete +
                " sur /dev/parport0 a échoué \\(Input/output error\\) : lecture abandonnée, carte mise hors "
                "tension, pas de listage\n\\[PPWDATA 7 0x00\\]\n\\[liberer 7\\]\n$");
    }
}

// --delay: at least that long between two writes of the data register, short ones as well
// (a floor: how much longer is the machine's business).
TEST(Delai, EntreDeuxEcrituresAuMoins)
{
    for (long delai : {0L, 40L, 3000L}) {
        SCOPED_TRACE(delai);
        choix = Choix{.delai = delai};
        moyens::reponses = {};
        ASSERT_TRUE(OuvrirPort(0x378));
        moyens::ecritures.clear();
        for (int i = 0; i < 6; i++) {
            EcrireOctet(0x378, 0xF0);
            LireOctet(0x379); // reads are not held back
        }
        FermerPort();
        const std::vector<long long>& instants = moyens::ecritures;
        ASSERT_EQ(instants.size(), 6u);
        for (size_t i = 1; i < instants.size(); i++)
            EXPECT_GE(instants[i] - instants[i - 1], delai) << "between writes " << i << " and " << i + 1;
        if (!delai) {
            EXPECT_LT(instants.back() - instants.front(), 2000);
        }
    }
}

} // namespace
