// EUROCHIP.COM under eurochip-sim: the read-out cases shared with the Linux build, its fault
// paths the DOS way, its size; and what the simulator does with a DOS program beyond the
// read-out: a Ctrl-Break seen at a DOS call, break handlers that have the call made again or
// abort, no handler at all, what it refuses to run.
#include "runner.h"
#include "readout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using runner::Output;

INSTANTIATE_TEST_SUITE_P(Dos, ReadOut, testing::Values(Program{"Dos", EUROCHIP_COM, "\r\n"}),
                         program_label);

namespace {

std::string programme(const std::string& nom)
{
    return std::string(DOS_PROBES) + "/" + nom + ".com";
}

const long kPointsDeCoupure[] = {1, 16, 330, 651}; // after power-on, the first and a middle
                                                   // sample, the last sample

// To a file the program makes no DOS call during the read-out: DOS sees the break only when
// the listing is written, after the card is off. Its INT 23h handler switches the card off once
// more and DOS aborts the program before the write: nothing goes out.
TEST(DosPannes, CtrlBreakVersUnFichierVuALEcritureDuListage)
{
    for (long apres : kPointsDeCoupure) {
        SCOPED_TRACE("Ctrl-Break after access " + std::to_string(apres));
        const runner::Traced t =
            runner::run_traced({"--signal", "INT@" + std::to_string(apres), EUROCHIP_COM}, Output::File);
        EXPECT_EQ(t.run.status, 130) << t.run.err;
        ASSERT_EQ(t.lines.size(), 654u);
        EXPECT_EQ(t.accesses(), 653u);
        EXPECT_EQ(t.lines[651], "out 0x378 0x00"); // AlimOFF: the read-out went to its end
        EXPECT_EQ(t.lines[652], "out 0x378 0x00"); // the handler's
        EXPECT_EQ(t.lines.back(), "signal 2");
        EXPECT_EQ(t.run.out, "");
        EXPECT_NE(t.run.err.find("653 port accesses"), std::string::npos) << t.run.err;
        EXPECT_NE(t.run.err.find("card left unpowered"), std::string::npos) << t.run.err;
    }
}

// On the console every character is a DOS call: the break is seen at the next one, which is
// not made. The trace is that of a whole read-out up to that call, then the handler's write of
// 0x00 and the abort.
TEST(DosPannes, CtrlBreakSurLaConsoleVuAuChiffreSuivant)
{
    const runner::Traced entiere = runner::run_traced({EUROCHIP_COM}, Output::Terminal);
    ASSERT_EQ(entiere.run.status, 0) << entiere.run.err;
    for (long apres : kPointsDeCoupure) {
        SCOPED_TRACE("Ctrl-Break after access " + std::to_string(apres));
        std::vector<std::string> attendu;
        long acces = 0;
        for (const std::string& ligne : entiere.lines) {
            if (ligne.starts_with("write ") && acces >= apres)
                break;
            acces += ligne.starts_with("out ") || ligne.starts_with("in ");
            attendu.push_back(ligne);
        }
        ASSERT_LT(attendu.size(), entiere.lines.size());
        attendu.push_back("out 0x378 0x00");
        attendu.push_back("signal 2");
        const runner::Traced t =
            runner::run_traced({"--signal", "INT@" + std::to_string(apres), EUROCHIP_COM}, Output::Terminal);
        EXPECT_EQ(t.run.status, 130) << t.run.err;
        EXPECT_EQ(t.lines, attendu);
        EXPECT_NE(t.run.err.find("card left unpowered"), std::string::npos) << t.run.err;
    }
}

// A full disk (DOS answers with a short count) or a reader gone: the card is read to the end
// and switched off, then the failure is said on standard error. Not a byte reached standard
// output, so the trace has no write to it.
TEST(DosPannes, SortieRateeSignaleeApresLaLecture)
{
    const std::string message =
        "eurochip : le listage n'a pas pu etre ecrit en entier sur la sortie standard\r\n";
    for (Output sortie : {Output::Full, Output::ClosedPipe}) {
        SCOPED_TRACE(sortie == Output::Full ? "/dev/full" : "a closed pipe");
        const runner::Traced t = runner::run_traced({EUROCHIP_COM}, sortie);
        EXPECT_EQ(t.run.status, 1);
        EXPECT_EQ(t.run.err.find(message), 0u) << t.run.err;
        EXPECT_NE(t.run.err.find("652 port accesses"), std::string::npos) << t.run.err;
        EXPECT_EQ(t.accesses(), 652u);
        EXPECT_EQ(t.last_access(), "out 0x378 0x00");
        for (const std::string& ligne : t.lines)
            EXPECT_FALSE(ligne.starts_with("write 1 ")) << ligne;
        ASSERT_EQ(t.lines.size(), 654u);
        EXPECT_EQ(t.lines[652], "write 2 " + runner::hex(message));
        EXPECT_EQ(t.lines.back(), "exit 1");
    }
}

// A read-back that differs: the card off at once, both values said, ERRORLEVEL 3, nothing else.
TEST(DosPannes, RelectureFausseCoupeLaCarteEtFinitEn3)
{
    const runner::Traced t = runner::run_traced({programme("readback")});
    EXPECT_EQ(t.run.status, 3) << t.run.err;
    EXPECT_EQ(t.lines, (std::vector<std::string>{"out 0x378 0x00",
                                                 "write 2 " + runner::hex("eurochip : 378 ecrit F0 lu 5A\r\n"),
                                                 "exit 3"}));
}

TEST(Image, TientEnMoinsDeUnKio)
{
    auto taille = std::filesystem::file_size(EUROCHIP_COM);
    EXPECT_GT(taille, 0u);
    EXPECT_LT(taille, 1024u);
}

struct Coupure {
    const char* nom;
    std::vector<std::string> args;  // the program and its command tail
    std::vector<std::string> trace; // after a Ctrl-Break right after the first OUT
    int statut;
    const char* point = "INT@1";
};

class Gestionnaire : public testing::TestWithParam<Coupure> {};

TEST_P(Gestionnaire, SeDerouleCommeSousDos)
{
    std::vector<std::string> args = {"--signal", GetParam().point, programme(GetParam().args[0])};
    args.insert(args.end(), GetParam().args.begin() + 1, GetParam().args.end());
    const runner::Traced t = runner::run_traced(args);
    EXPECT_EQ(t.lines, GetParam().trace);
    EXPECT_EQ(t.run.status, GetParam().statut) << t.run.err;
}

// The break lands after the first OUT; DOS sees it only at the write of "A", after the second.
const std::vector<std::string> kReprise = {"out 0x378 0xf0", "out 0x378 0xf2", "out 0x378 0x00",
                                           "write 1 41", "exit 0"};
const std::vector<std::string> kAbandon = {"out 0x378 0xf0", "out 0x378 0xf2", "out 0x378 0x00",
                                           "signal 2"};

INSTANTIATE_TEST_SUITE_P(
    CtrlBreak, Gestionnaire,
    testing::Values(
        // The interrupted call is made again.
        Coupure{"Iret", {"handler", "i"}, kReprise, 0},
        Coupure{"RetfRetenueEffacee", {"handler", "r"}, kReprise, 0},
        Coupure{"Retf2RetenueIgnoree", {"handler", "2"}, kReprise, 0},
        // DOS aborts the program.
        Coupure{"RetfRetenueMise", {"handler", "c"}, kAbandon, 130},
        // The handler ends the program itself.
        Coupure{"Sortie", {"handler", "s"},
                {"out 0x378 0xf0", "out 0x378 0xf2", "out 0x378 0x00", "exit 3"}, 3},
        // No handler of the program's: DOS's own breaks it off at its first call, card powered.
        Coupure{"SansGestionnaire", {"no_handler"}, {"out 0x378 0xf0", "signal 2"}, 130},
        // No call between the break and the end: DOS sees it at the terminating call.
        Coupure{"VuALaFin", {"no_handler"}, {"out 0x378 0xf0", "out 0x378 0x00", "signal 2"}, 130,
                "INT@2"}),
    [](const auto& info) { return std::string(info.param.nom); });

struct Refus {
    const char* nom;
    std::vector<std::string> args;
    int statut;
    const char* message;
};

class Refuse : public testing::TestWithParam<Refus> {};

// The trace ends by saying that the simulator gave up.
TEST_P(Refuse, ArreteAvecUnMessage)
{
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args)
        if (a.front() == '@')
            a = a == "@EUROCHIP" ? EUROCHIP_COM : programme(a.substr(1));
    const runner::Traced t = runner::run_traced(args);
    EXPECT_EQ(t.run.status, GetParam().statut);
    EXPECT_NE(t.run.err.find(GetParam().message), std::string::npos) << t.run.err;
    ASSERT_FALSE(t.lines.empty());
    EXPECT_EQ(t.lines.back(), "tool-error " + std::to_string(GetParam().statut));
}

INSTANTIATE_TEST_SUITE_P(
    Simulateur, Refuse,
    testing::Values(
        Refus{"Boucle", {"@loop"}, 125, "still running after"},
        Refus{"InterruptionBios", {"@bios"}, 125, "interrupt 10h at 1000:0103 is not emulated"},
        Refus{"FonctionDosAbsente", {"@print_string"}, 125, "INT 21h function 09h at 1000:0105 is not emulated"},
        Refus{"PortSansPeripherique", {"@control"}, 125, "port 037Ah"},
        Refus{"ProgrammeAbsent", {"/nonexistent/EUROCHIP.COM"}, 127, "program not found"},
        Refus{"RefusDePort", {"--refuse-port", "@EUROCHIP"}, 125, "never refused the port"},
        Refus{"AutreSignal", {"--signal", "TERM@3", "@EUROCHIP"}, 125, "only gets a Ctrl-Break"}),
    [](const auto& info) { return std::string(info.param.nom); });

} // namespace
