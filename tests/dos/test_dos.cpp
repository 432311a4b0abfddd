// EUROCHIP.COM under eurochip-sim: the read-out cases shared with the Linux build, its fault
// paths the DOS way, its size; and what the simulator does with a DOS program beyond the
// read-out: break handlers that resume or exit, no handler at all, what it refuses to run.
#include "lancer.h"
#include "lecture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using lancer::Output;

INSTANTIATE_TEST_SUITE_P(Dos, ReadOut, testing::Values(Program{"Dos", EUROCHIP_COM, "\r\n"}),
                         program_label);

namespace {

const std::string kSim = simulator();

std::string programme(const std::string& nom)
{
    return std::string(PROGRAMMES_DOS) + "/" + nom + ".com";
}

// "out 0x378 0xf0", "signal 2", ...: the trace as written, one line per event.
std::vector<std::string> Executer(std::vector<std::string> args, lancer::Result* result,
                                  Output sortie = Output::Pipe)
{
    lancer::TempDir dir;
    std::string trace = dir.path + "/trace";
    args.insert(args.begin(), {kSim, "--trace", trace});
    *result = lancer::run(args, sortie);
    return lancer::read_lines(trace);
}

size_t Acces(const std::vector<std::string>& trace)
{
    size_t n = 0;
    for (const std::string& ligne : trace)
        n += ligne.starts_with("out ") || ligne.starts_with("in ");
    return n;
}

// The last port access of the trace is the write of 0x00 that switches the card off.
std::string DernierAcces(const std::vector<std::string>& trace)
{
    for (auto l = trace.rbegin(); l != trace.rend(); ++l)
        if (l->starts_with("out ") || l->starts_with("in "))
            return *l;
    return "";
}

// Right after power-on, after the first sample, in the middle, and after the last sample: the
// program's INT 23h handler switches the card off and DOS aborts it as broken off. Standard
// output is a file, so the listing was still in the buffer: nothing is written.
TEST(DosPannes, CtrlBreakEteintLaCarte)
{
    for (long apres : {1L, 16L, 330L, 651L}) {
        SCOPED_TRACE("Ctrl-Break after access " + std::to_string(apres));
        lancer::Result r;
        auto trace = Executer({"--signal", "INT@" + std::to_string(apres), EUROCHIP_COM}, &r);
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_EQ(Acces(trace), size_t(apres) + 1);
        EXPECT_EQ(DernierAcces(trace), "out 0x378 0x00");
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), "signal 2");
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("card left unpowered"), std::string::npos) << r.err;
    }
}

// A full disk (DOS answers with a short count) or a reader gone: the card is read to the end
// and switched off, then the failure is said on standard error.
TEST(DosPannes, SortieRateeSignaleeApresLaLecture)
{
    const std::string message =
        "eurochip : le listage n'a pas pu etre ecrit en entier sur la sortie standard\r\n";
    for (Output sortie : {Output::Full, Output::ClosedPipe}) {
        SCOPED_TRACE(sortie == Output::Full ? "/dev/full" : "a closed pipe");
        lancer::Result r;
        auto trace = Executer({EUROCHIP_COM}, &r, sortie);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find(message), 0u) << r.err;
        EXPECT_NE(r.err.find("652 port accesses"), std::string::npos) << r.err;
        EXPECT_EQ(Acces(trace), 652u);
        EXPECT_EQ(DernierAcces(trace), "out 0x378 0x00");
        ASSERT_GE(trace.size(), 3u);
        EXPECT_TRUE(trace[trace.size() - 3].starts_with("write 1 ")); // the whole listing, once
        EXPECT_TRUE(trace[trace.size() - 2].starts_with("write 2 "));
        EXPECT_EQ(trace.back(), "exit 1");
    }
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
