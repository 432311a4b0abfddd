// EUROCHIP.COM as a file, and what eurochip-sim does with a DOS program beyond the read-out:
// Ctrl-Break handlers that resume or exit, no handler at all, and what it refuses to run.
#include "lancer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kSim = EUROCHIP_SIM;

std::string programme(const std::string& nom)
{
    return std::string(PROGRAMMES_DOS) + "/" + nom + ".com";
}

// "out 0x378 0xf0", "signal 2", ...: the trace as written, one line per event.
std::vector<std::string> Executer(std::vector<std::string> args, lancer::Result* result)
{
    lancer::TempDir dir;
    std::string trace = dir.path + "/trace";
    args.insert(args.begin(), {kSim, "--trace", trace});
    *result = lancer::run(args);
    return lancer::read_lines(trace);
}

TEST(Image, TientEnMoinsDeUnKio)
{
    auto taille = std::filesystem::file_size(EUROCHIP_COM);
    EXPECT_GT(taille, 0u);
    EXPECT_LT(taille, 1024u);
}

struct Coupure {
    const char* nom;
    const char* programme;
    std::vector<std::string> trace; // after --signal INT@1, i.e. right after the first write
    int statut;
};

class Gestionnaire : public testing::TestWithParam<Coupure> {};

TEST_P(Gestionnaire, SeDerouleCommeSousDos)
{
    lancer::Result r;
    auto trace = Executer({"--signal", "INT@1", programme(GetParam().programme)}, &r);
    EXPECT_EQ(trace, GetParam().trace);
    EXPECT_EQ(r.status, GetParam().statut) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CtrlBreak, Gestionnaire,
    testing::Values(
        // IRET: the program goes on where it was broken off.
        Coupure{"Reprise", "reprise", {"out 0x378 0xf0", "out 0x378 0x00", "out 0x378 0xf2", "exit 0"}, 0},
        // The handler ends the program itself.
        Coupure{"Sortie", "sortie", {"out 0x378 0xf0", "out 0x378 0x00", "exit 3"}, 3},
        // No handler of the program's: DOS's own breaks it off, card still powered.
        Coupure{"SansGestionnaire", "sans_gestionnaire", {"out 0x378 0xf0", "signal 2"}, 130}),
    [](const auto& info) { return std::string(info.param.nom); });

struct Refus {
    const char* nom;
    std::vector<std::string> args;
    int statut;
    const char* message;
};

class Refuse : public testing::TestWithParam<Refus> {};

TEST_P(Refuse, ArreteAvecUnMessage)
{
    lancer::Result r;
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args)
        if (a.front() == '@')
            a = a == "@EUROCHIP" ? EUROCHIP_COM : programme(a.substr(1));
    Executer(args, &r);
    EXPECT_EQ(r.status, GetParam().statut);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Simulateur, Refuse,
    testing::Values(
        Refus{"Boucle", {"@boucle"}, 125, "still running after"},
        Refus{"InterruptionBios", {"@bios"}, 125, "interrupt 10h at 1000:0103 is not emulated"},
        Refus{"FonctionDosAbsente", {"@chaine"}, 125, "INT 21h function 09h at 1000:0105 is not emulated"},
        Refus{"PortSansPeripherique", {"@controle"}, 125, "port 037Ah"},
        Refus{"ProgrammeAbsent", {"/nonexistent/EUROCHIP.COM"}, 127, "program not found"},
        Refus{"RefusDePort", {"--refuse-port", "@EUROCHIP"}, 125, "never refused the port"},
        Refus{"AutreSignal", {"--signal", "TERM@3", "@EUROCHIP"}, 125, "only gets a Ctrl-Break"}),
    [](const auto& info) { return std::string(info.param.nom); });

} // namespace
