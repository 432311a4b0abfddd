// SPDX-License-Identifier: GPL-2.0-or-later
// The Linux port layer over faked means: which means it asks for and in what order, when the
// privileges go, the fallback and where there is none, a busy port or line, and the accesses
// through the means chosen, a failed one included.
#include "fake/means.h"
#include "linux/acces/cablage.h"
#include "linux/acces/direct.h"
#include "linux/echeance.h"
#include "linux/options.h"
#include "linux/port.h"
#include "linux/verrou.h"
#include "plateforme.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

using Words = std::vector<std::string>;

// Which builds a case holds on: direct access or not (ACCES_DIRECT). Without it the command line
// refuses --port, so that the layer never sees Moyen::Direct, and the default never falls back.
enum class Where { Everywhere, WithPorts, WithoutPorts };

struct Case {
    const char* name;
    Choix choix;
    int port;
    means::Answers answers;
    bool opened;
    Words asks;          // the journal of OuvrirPort
    Words accesses = {};        // that of a write of 0xF0, a read-back, a status read, then FermerPort
    const char* message = ""; // the start of what standard error shows, when refused
    Where where = Where::Everywhere;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Opening : public testing::TestWithParam<Case> {};

TEST_P(Opening, AsksForThePortThenDropsPrivileges)
{
    const Case& c = GetParam();
    choix = c.choix;
    means::answers = c.answers;
    means::journal.clear();
    testing::internal::CaptureStderr();
    bool opened = OuvrirPort(c.port);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(means::journal, c.asks);
    EXPECT_EQ(errors.rfind(c.message, 0), 0u) << errors;
    EXPECT_EQ(errors.empty(), c.opened) << errors;
    if (!opened)
        return;

    means::journal.clear();
    EcrireOctet(c.port, 0xF0);
    LireOctet(c.port);
    LireOctet(c.port + 1);
    // A signal's switch-off during the release, and one after it: the port is no longer open.
    means::answers.duringRelease = [] { CouperCarte(); };
    FermerPort();
    CouperCarte();
    EXPECT_EQ(means::journal, c.accesses);
}

const Choix kDefault{};
const Choix kDevice{Moyen::Peripherique, "/dev/parport1"};
const Choix kPort{Moyen::Direct};
const Choix kPortWithoutWait{.moyen = Moyen::Direct, .attente = 0};

// --gpio CHIP[:LINES] as the command line reads it.
Choix ByGpio(const char* text, int wait = 10)
{
    Choix c;
    c.moyen = Moyen::Gpio;
    c.attente = wait;
    char reason[256];
    EXPECT_TRUE(LireGpio(text, c.puce, sizeof c.puce, &c.cablage, reason, sizeof reason)) << reason;
    return c;
}

const Words kByDevice = {"PPWDATA 7 0xf0", "PPRDATA 7", "PPRSTATUS 7", "liberer 7"};
// The supply's four bits are one line; a status read is io's level; the lines let go at the end.
const Words kByGpio = {"SET_VALUES 9 vcc=1 clk=0 rst=0", "GET_VALUES 9 outputs", "GET_VALUES 9 io", "rendre gpio 9"};
const Words kGpioAsks = {"abandonner", "gpio gpiochip0 10"};
const Words kDirect = {"out 0x378 0xf0", "in 0x378", "in 0x379"};

means::Answers ClaimFailure(Reservation state, int error, const char* holder = "")
{
    return {.deviceError = error, .state = state, .holder = holder};
}

std::vector<Case> Here(std::initializer_list<Case> cases)
{
    std::vector<Case> here;
    for (const Case& c : cases)
        if (c.where == Where::Everywhere || (c.where == Where::WithPorts) == ACCES_DIRECT)
            here.push_back(c);
    return here;
}

INSTANTIATE_TEST_SUITE_P(
    Case, Opening,
    testing::ValuesIn(Here({
        Case{"device_default", kDefault, 0x378, {}, true, {"reserver /dev/parport0 10", "abandonner"}, kByDevice},
        // No device, or one refused to this user: direct access, under the lock.
        Case{"fallback_device_missing", kDefault, 0x378, {.deviceError = ENOENT}, true,
            {"reserver /dev/parport0 10", "verrou 0x378", "ioperm 0x378", "abandonner"}, kDirect, "", Where::WithPorts},
        Case{"fallback_without_driver", kDefault, 0x378, {.deviceError = ENXIO}, true,
            {"reserver /dev/parport0 10", "verrou 0x378", "ioperm 0x378", "abandonner"}, kDirect, "", Where::WithPorts},
        Case{"fallback_device_refused", kDefault, 0x378, {.deviceError = EACCES}, true,
            {"reserver /dev/parport0 10", "verrou 0x378", "ioperm 0x378", "abandonner"}, kDirect, "", Where::WithPorts},
        // A device there whose port cannot be had: never gone around.
        Case{"no_fallback_port_busy", kDefault, 0x378, ClaimFailure(Reservation::Occupee, 0, "lp"), false,
            {"reserver /dev/parport0 10"}, {},
            "eurochip : le port de /dev/parport0 est toujours occupé par « lp » au bout de l'attente"},
        Case{"no_fallback_exclusive", kDefault, 0x378, ClaimFailure(Reservation::Exclusive, ENXIO, "ppdev0"), false,
            {"reserver /dev/parport0 10"}, {},
            "eurochip : le port de /dev/parport0 est tenu en exclusivité par un autre programme : « ppdev0 »"},
        Case{"no_fallback_claim_cut_short", kDefault, 0x378, ClaimFailure(Reservation::Echeance, ETIMEDOUT),
            false, {"reserver /dev/parport0 10"}, {}, "eurochip : la réservation du port par /dev/parport0 n'a pas abouti"},
        Case{"no_fallback_other_failure", kDefault, 0x378, ClaimFailure(Reservation::Echec, EINVAL), false,
            {"reserver /dev/parport0 10"}, {}, "eurochip : réservation du port par /dev/parport0 impossible"},
        Case{"no_fallback_other_open_error", kDefault, 0x378, {.deviceError = EIO}, false,
            {"reserver /dev/parport0 10"}, {}, "eurochip : ouverture de /dev/parport0 impossible"},
        Case{"neither", kDefault, 0x378, {.deviceError = EACCES, .directError = EPERM}, false,
            {"reserver /dev/parport0 10", "verrou 0x378", "ioperm 0x378"}, {},
            "eurochip : le port parallèle est inaccessible, ni par /dev/parport0 ni en accès direct :\n"
            "  ouverture de /dev/parport0 refusée", Where::WithPorts},
        // The path is the user's: no privilege left when it is opened.
        Case{"device", kDevice, 0x378, {}, true, {"abandonner", "reserver /dev/parport1 10", "abandonner"},
            kByDevice},
        Case{"device_without_fallback", kDevice, 0x378, {.deviceError = ENOENT}, false,
            {"abandonner", "reserver /dev/parport1 10"}, {}, "eurochip : ouverture de /dev/parport1 impossible"},
        Case{"port", kPort, 0xd010, {}, true, {"verrou 0xd010", "ioperm 0xd010", "abandonner"},
            {"out 0xd010 0xf0", "in 0xd010", "in 0xd011"}, "", Where::WithPorts},
        // Without the lock, another read-out could interleave with this one: none.
        Case{"port_without_a_lock_file", kPort, 0x378, {.lock = -1}, false, {"verrou 0x378"}, {},
            "eurochip : impossible de prendre le verrou du port 0x378, /run/lock/eurochip-0x378.lock (Système de "
            "fichiers accessible en lecture seulement) : rien n'a été touché\n", Where::WithPorts},
        Case{"port_lock_not_a_file", kPort, 0x378, {.lock = VERROU_AUTRE}, false, {"verrou 0x378"}, {},
            "eurochip : impossible de prendre le verrou du port 0x378 : /run/lock/eurochip-0x378.lock n'est pas un "
            "fichier ordinaire : rien n'a été touché ; faites-le supprimer\n", Where::WithPorts},
        Case{"port_without_fallback", kPort, 0x278, {.directError = EPERM, .privileged = true}, false,
            {"verrou 0x278", "ioperm 0x278"}, {}, "eurochip : le noyau refuse l'accès au port 0x278", Where::WithPorts},
        // Busy: another eurochip, or the kernel's own port at that base; nothing asked for.
        Case{"port_lock_held", kPortWithoutWait, 0x378, {.lock = VERROU_TENU}, false, {"verrou 0x378"}, {},
            "eurochip : le port 0x378 est déjà lu par un autre eurochip (verrou tenu) : rien n'a été touché", Where::WithPorts},
        Case{"port_of_the_kernel_busy", kPortWithoutWait, 0x378, {.kernelBase = 0x378, .active = "lp"}, false, {}, {},
            "eurochip : le port 0x378 est celui de parport0, occupé par « lp » : rien n'a été touché", Where::WithPorts},
        Case{"port_of_the_kernel_free", kPort, 0x378, {.kernelBase = 0x378}, true,
            {"verrou 0x378", "ioperm 0x378", "abandonner"}, kDirect, "", Where::WithPorts},
        Case{"privileges_kept_device_given_back", kDefault, 0x378, {.drop = false}, false,
            {"reserver /dev/parport0 10", "abandonner", "liberer 7"}, {},
            "eurochip : impossible d'abandonner les privilèges"},
        Case{"privileges_kept_direct_access", kPort, 0x378, {.drop = false}, false,
            {"verrou 0x378", "ioperm 0x378", "abandonner"}, {}, "eurochip : impossible d'abandonner les privilèges", Where::WithPorts},
        // No I/O ports: the device alone, whatever its failure.
        Case{"no_ports_device_missing", kDefault, 0x378, {.deviceError = ENOENT}, false,
            {"reserver /dev/parport0 10"}, {}, "eurochip : ouverture de /dev/parport0 impossible", Where::WithoutPorts},
        Case{"no_ports_device_refused", kDefault, 0x378, {.deviceError = EACCES}, false,
            {"reserver /dev/parport0 10"}, {}, "eurochip : ouverture de /dev/parport0 refusée", Where::WithoutPorts},
        // The chip is the user's to name: no privilege left when it is opened, nor after.
        Case{"gpio", ByGpio("gpiochip0"), 0x378, {}, true, {"abandonner", "gpio gpiochip0 10", "abandonner"}, kByGpio},
        Case{"gpio_privileges_kept", ByGpio("gpiochip0"), 0x378, {.drop = false}, false, {"abandonner"}, {},
            "eurochip : impossible d'abandonner les privilèges"},
        Case{"gpio_privileges_kept_lines_let_go", ByGpio("gpiochip0"), 0x378, {.dropsBeforeFailing = 1}, false,
            {"abandonner", "gpio gpiochip0 10", "abandonner", "rendre gpio 9"}, {},
            "eurochip : impossible d'abandonner les privilèges"},
        // Neither a parallel port nor another chip is tried instead.
        Case{"gpio_no_chip", ByGpio("gpiochip0"), 0x378, {.gpio = PriseGpio::SansPuce, .gpioError = ENOENT}, false,
            kGpioAsks, {}, "eurochip : il n'y a pas de puce GPIO gpiochip0 (Aucun fichier ou dossier de ce type)"},
        Case{"gpio_refused", ByGpio("gpiochip0"), 0x378, {.gpio = PriseGpio::Ouverture, .gpioError = EACCES}, false,
            kGpioAsks, {}, "eurochip : ouverture de /test/dev/gpiochip0 refusée (Permission non accordée) : seul root"},
        Case{"gpio_not_a_chip", ByGpio("gpiochip0"), 0x378, {.gpio = PriseGpio::PasUnePuce, .gpioError = ENOTTY},
            false, kGpioAsks, {}, "eurochip : /test/dev/gpiochip0 n'est pas une puce GPIO"},
        Case{"gpio_no_such_line", ByGpio("gpiochip0"), 0x378, {.gpio = PriseGpio::SansLigne}, false, kGpioAsks, {},
            "eurochip : /test/dev/gpiochip0 n'a pas de ligne nommée GPIO27 (clk) : donnez le câblage après la puce"},
        Case{"gpio_line_held", ByGpio("gpiochip0"), 0x378, {.gpio = PriseGpio::Occupee, .lineHolder = "pigpio"}, false,
            kGpioAsks, {},
            "eurochip : la ligne clk (ligne 27, GPIO27) de /test/dev/gpiochip0 est toujours occupée par « pigpio » au "
            "bout de l'attente : rien n'a été touché"},
        Case{"gpio_line_held_no_wait", ByGpio("gpiochip0", 0), 0x378, {.gpio = PriseGpio::Occupee}, false,
            {"abandonner", "gpio gpiochip0 0"}, {},
            "eurochip : la ligne clk (ligne 27, GPIO27) de /test/dev/gpiochip0 est occupée par un autre programme : rien "
            "n'a été touché"},
        Case{"gpio_request_failed", ByGpio("gpiochip0"), 0x378, {.gpio = PriseGpio::Echec, .gpioError = EIO}, false,
            kGpioAsks, {}, "eurochip : impossible de prendre les lignes de /test/dev/gpiochip0 (Erreur d'entrée/sortie)"}})),
    [](const auto& info) { return std::string(info.param.name); });

// The kernel's port stays held all along: the wait lasts --wait, then the refusal.
TEST(Wait, KernelsPortBusyToTheEndOfTheWait)
{
    choix = Choix{.moyen = Moyen::Direct, .attente = 1};
    means::answers = {.kernelBase = 0x278, .active = "ppdev0"};
    means::journal.clear();
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(OuvrirPort(0x278));
    double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_GE(duration, 1.0); // to its end, and no further: a wait that never ended would be the test's timeout
    const std::string qui = "le port 0x278 est celui de parport0, occupé par « ppdev0 » (un programme passant par "
                            "/dev/parport0)";
    EXPECT_EQ(errors, "eurochip : " + qui + " : attente de sa libération (au plus 1 s)\n" + "eurochip : " + qui +
                           ", toujours au bout de l'attente : rien n'a été touché ; relancez eurochip quand il sera "
                           "libre\n");
    EXPECT_TRUE(means::journal.empty());
}

// A ppdev request that fails mid-read-out is never a bit: the card is switched off and the
// port given back, the request named, status 1. The fake's journal goes to standard error
// as it is made, in brackets.
TEST(Accesses, AFailedRequestStopsTheReadOutCardOff)
{
    struct { int failing; const char* before; const char* request; } cases[] = {
        {1, "", "PPWDATA"},
        {2, "\\[PPRDATA 7\\]\n", "PPRDATA"},
        {3, "\\[PPRDATA 7\\]\n\\[PPRSTATUS 7\\]\n", "PPRSTATUS"},
    };
    for (auto [failing, before, request] : cases) {
        SCOPED_TRACE(request);
        EXPECT_EXIT(
            {
                choix = kDefault;
                means::answers = {.failingRequest = failing};
                if (!OuvrirPort(0x378))
                    _exit(99);
                means::answers.journalOnStderr = true;
                EcrireOctet(0x378, 0xF0);
                LireOctet(0x378);
                LireOctet(0x379);
                _exit(98);
            },
            testing::ExitedWithCode(1),
            std::string("^\\[PPWDATA 7 0xf0\\]\n") + (failing == 1 ? "" : before) + "eurochip : la requête " +
                request +
                " sur /dev/parport0 a échoué \\(Erreur d'entrée/sortie\\) : lecture abandonnée, carte mise hors "
                "tension, pas de listage\n\\[PPWDATA 7 0x00\\]\n\\[liberer 7\\]\n$");
    }
}

// Over the GPIO lines alike: a request that fails (here the chip gone, ENODEV) is never a bit;
// the card is switched off before the lines are let go, status 1.
TEST(Accesses, AFailedLineRequestStopsTheReadOutCardOff)
{
    struct { int failing; const char* before; } cases[] = {
        {1, ""},
        {2, "\\[GET_VALUES 9 outputs\\]\n"},
        {3, "\\[GET_VALUES 9 outputs\\]\n\\[GET_VALUES 9 io\\]\n"},
    };
    for (auto [failing, before] : cases) {
        SCOPED_TRACE(failing);
        EXPECT_EXIT(
            {
                choix = ByGpio("gpiochip0");
                means::answers = {.failingRequest = failing};
                means::answers.requestError = ENODEV;
                if (!OuvrirPort(0x378))
                    _exit(99);
                means::answers.journalOnStderr = true;
                EcrireOctet(0x378, 0xF0);
                LireOctet(0x378);
                LireOctet(0x379);
                _exit(98);
            },
            testing::ExitedWithCode(1),
            std::string("^\\[SET_VALUES 9 vcc=1 clk=0 rst=0\\]\n") + before + "eurochip : la requête GPIO_V2_LINE_" +
                (failing == 1 ? "SET" : "GET") +
                "_VALUES_IOCTL sur /test/dev/gpiochip0 a échoué \\(Aucun périphérique de ce type\\) : lecture "
                "abandonnée, carte mise hors tension, pas de listage\n\\[SET_VALUES 9 vcc=0 clk=0 rst=0\\]\n"
                "\\[rendre gpio 9\\]\n$");
    }
}

// The outputs read back as the byte they stand for, so that a line that does not follow fails
// the read-back check (the card then off before the lines go, status 3); io is status bit 7.
TEST(Accesses, TheLinesReadBackAsTheByteAndIoAsTheStatus)
{
    choix = ByGpio("gpiochip0");
    means::answers = {.linesStuck = 1u << Clk, .ioHigh = false};
    ASSERT_TRUE(OuvrirPort(0x378));
    EcrireOctet(0x378, 0xF6);
    EXPECT_EQ(LireOctet(0x378), 0xF4);
    EXPECT_EQ(LireOctet(0x379), 0x80);
    means::answers.ioHigh = true;
    EXPECT_EQ(LireOctet(0x379), 0x00);
    EXPECT_EXIT(
        {
            means::answers.journalOnStderr = true;
            (RelectureFausse(0x378, 0xF6, 0xF4));
        },
        testing::ExitedWithCode(3),
        "^eurochip : les lignes de sortie de /test/dev/gpiochip0 se relisent vcc=1 clk=0 rst=1 au lieu des vcc=1 "
        "clk=1 rst=1 écrits : .*, pas de listage\n\\[SET_VALUES 9 vcc=0 clk=0 rst=0\\]\n\\[rendre gpio 9\\]\n$");
    FermerPort();
}

// A stop switches the card off but keeps the lines, driven off, while stopped; once continued,
// the next access lets them go and ends the read-out.
TEST(Accesses, AStopSwitchesTheCardOffAndKeepsTheLines)
{
    EXPECT_EXIT(
        {
            choix = ByGpio("gpiochip0");
            means::answers = {};
            if (!OuvrirPort(0x378))
                _exit(99);
            means::answers.journalOnStderr = true;
            EcrireOctet(0x378, 0xF0);
            SuspendreLecture(SIGTSTP);
            fprintf(stderr, "[continued]\n");
            EcrireOctet(0x378, 0xF2);
            _exit(98);
        },
        testing::ExitedWithCode(1),
        "^\\[SET_VALUES 9 vcc=1 clk=0 rst=0\\]\n\\[SET_VALUES 9 vcc=0 clk=0 rst=0\\]\n\\[continued\\]\neurochip : "
        "lecture interrompue par SIGTSTP : la carte a été mise hors tension avant l'arrêt ; pas de listage, relancez "
        "eurochip\n\\[rendre gpio 9\\]\n$");
}

// --delay: at least that long between two writes of the data register, short ones as well
// (a floor: how much longer is the machine's business).
TEST(Delay, AtLeastThatLongBetweenTwoWrites)
{
    for (long delay : {0L, 40L, 3000L}) {
        SCOPED_TRACE(delay);
        choix = Choix{.delai = delay};
        means::answers = {};
        ASSERT_TRUE(OuvrirPort(0x378));
        means::writes.clear();
        for (int i = 0; i < 6; i++) {
            EcrireOctet(0x378, 0xF0);
            LireOctet(0x379); // reads are not held back
        }
        FermerPort();
        const std::vector<long long>& instants = means::writes;
        ASSERT_EQ(instants.size(), 6u);
        for (size_t i = 1; i < instants.size(); i++)
            EXPECT_GE(instants[i] - instants[i - 1], delay) << "between writes " << i << " and " << i + 1;
        if (!delay) {
            EXPECT_LT(instants.back() - instants.front(), 20000);
        }
    }
}

} // namespace
