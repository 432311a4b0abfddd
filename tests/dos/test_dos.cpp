// SPDX-License-Identifier: GPL-2.0-or-later
// EUROCHIP.COM under eurochip-sim: the shared read-out cases, its fault paths the DOS way, its
// size; and the simulator with a DOS program: a Ctrl-Break at a DOS call, break handlers that
// retry or abort, no handler, what it refuses to run.
#include "program_faults.h"
#include "runner.h"
#include "readout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using runner::Output;

INSTANTIATE_TEST_SUITE_P(Dos, ReadOut, testing::Values(Program{"Dos", EUROCHIP_COM, "\r\n"}),
                         program_label);

// The adapter's and the port's faults: DOS has no device to fail or to be held.
INSTANTIATE_TEST_SUITE_P(
    Dos, ProgramFault,
    testing::Values(FaultRow{"NoCard", Program{"Dos", EUROCHIP_COM, "\r\n"}, {"--no-card"}, 3,
                             "eurochip : que des 1, pas de carte ?\r\n", card_bits("1"),
                             expected_accesses(card_bits("1")), {"exit 3"}},
                    FaultRow{"NoAdapter", Program{"Dos", EUROCHIP_COM, "\r\n"}, {"--no-adapter"}, 3,
                             "eurochip : que des 1, pas de carte ?\r\n", card_bits("1"), floating_accesses(),
                             {"exit 3"}},
                    FaultRow{"NoPort", Program{"Dos", EUROCHIP_COM, "\r\n"}, {"--no-port"}, 3,
                             "eurochip : 378 ecrit F0 lu FF\r\n", std::nullopt,
                             {"out 0x378 0xf0", "in 0x378 0xff", "out 0x378 0x00"}, {"exit 3"}}),
    fault_label);

namespace {

std::string probe(const std::string& name)
{
    return std::string(DOS_PROBES) + "/" + name + ".com";
}

const long kBreakPoints[] = {1, 16, 330, 651}; // after power-on, the first and a middle
                                                   // sample, the last sample

// To a file the program makes no DOS call during the read-out: DOS sees the break only when
// the listing is written, after the card is off. Its INT 23h handler switches the card off once
// more and DOS aborts the program before the write: nothing goes out.
TEST(DosFaults, CtrlBreakToAFileSeenWhenTheListingIsWritten)
{
    for (long after : kBreakPoints) {
        SCOPED_TRACE("Ctrl-Break after access " + std::to_string(after));
        const runner::Traced t =
            runner::run_traced({"--signal", "INT@" + std::to_string(after), EUROCHIP_COM}, Output::File);
        EXPECT_EQ(t.run.status, 130) << t.run.err;
        // The read-out to its end, AlimOFF included, then the handler's write of 0x00.
        std::vector<std::string> expected = expected_accesses(sample_card());
        expected.insert(expected.end(), {"out 0x378 0x00", "signal 2"});
        EXPECT_EQ(t.lines, expected);
        EXPECT_EQ(t.run.out, "");
        EXPECT_NE(t.run.err.find("653 port accesses"), std::string::npos) << t.run.err;
        EXPECT_NE(t.run.err.find("card left unpowered"), std::string::npos) << t.run.err;
    }
}

// On the console every character is a DOS call: the break is seen at the next one, which is
// not made. The trace is that of a whole read-out up to that call, then the handler's write of
// 0x00 and the abort.
TEST(DosFaults, CtrlBreakOnTheConsoleSeenAtTheNextDigit)
{
    const runner::Traced whole = runner::run_traced({EUROCHIP_COM}, Output::Terminal);
    ASSERT_EQ(whole.run.status, 0) << whole.run.err;
    for (long after : kBreakPoints) {
        SCOPED_TRACE("Ctrl-Break after access " + std::to_string(after));
        std::vector<std::string> expected;
        long accesses = 0;
        for (const std::string& line : whole.lines) {
            if (line.starts_with("write ") && accesses >= after)
                break;
            accesses += line.starts_with("out ") || line.starts_with("in ");
            expected.push_back(line);
        }
        ASSERT_LT(expected.size(), whole.lines.size());
        expected.push_back("out 0x378 0x00");
        expected.push_back("signal 2");
        const runner::Traced t =
            runner::run_traced({"--signal", "INT@" + std::to_string(after), EUROCHIP_COM}, Output::Terminal);
        EXPECT_EQ(t.run.status, 130) << t.run.err;
        EXPECT_EQ(t.lines, expected);
        EXPECT_NE(t.run.err.find("card left unpowered"), std::string::npos) << t.run.err;
    }
}

// A full disk (DOS answers with a short count) or a reader gone: the card is read to the end
// and switched off, then the failure is said on standard error. Not a byte reached standard
// output, so the trace has no write to it.
TEST(DosFaults, FailedOutputReportedAfterTheReadOut)
{
    const std::string message =
        "eurochip : le listage n'a pas pu etre ecrit en entier sur la sortie standard\r\n";
    for (Output output : {Output::Full, Output::ClosedPipe}) {
        SCOPED_TRACE(output == Output::Full ? "/dev/full" : "a closed pipe");
        const runner::Traced t = runner::run_traced({EUROCHIP_COM}, output);
        EXPECT_EQ(t.run.status, 1);
        EXPECT_EQ(t.run.err.find(message), 0u) << t.run.err;
        EXPECT_NE(t.run.err.find("652 port accesses"), std::string::npos) << t.run.err;
        std::vector<std::string> expected = expected_accesses(sample_card());
        expected.insert(expected.end(), {"write 2 " + runner::hex(message), "exit 1"});
        EXPECT_EQ(t.lines, expected);
    }
}

// A read-back that differs: the card off at once, both values said, ERRORLEVEL 3, nothing else.
TEST(DosFaults, AWrongReadBackSwitchesTheCardOffAndEndsWith3)
{
    const runner::Traced t = runner::run_traced({probe("readback")});
    EXPECT_EQ(t.run.status, 3) << t.run.err;
    EXPECT_EQ(t.lines, (std::vector<std::string>{"out 0x378 0x00",
                                                 "write 2 " + runner::hex("eurochip : 378 ecrit F0 lu 5A\r\n"),
                                                 "exit 3"}));
}

TEST(Image, FitsInUnderOneKiB)
{
    auto size = std::filesystem::file_size(EUROCHIP_COM);
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, 1024u);
}

struct Break {
    const char* name;
    std::vector<std::string> args;  // the program and its command tail
    std::vector<std::string> trace; // after a Ctrl-Break right after the first OUT
    int status;
    const char* point = "INT@1";
};

class BreakHandler : public testing::TestWithParam<Break> {};

TEST_P(BreakHandler, RunsAsUnderDos)
{
    std::vector<std::string> args = {"--signal", GetParam().point, probe(GetParam().args[0])};
    args.insert(args.end(), GetParam().args.begin() + 1, GetParam().args.end());
    const runner::Traced t = runner::run_traced(args);
    EXPECT_EQ(t.lines, GetParam().trace);
    EXPECT_EQ(t.run.status, GetParam().status) << t.run.err;
}

// The break lands after the first OUT; DOS sees it only at the write of "A", after the second.
const std::vector<std::string> kCallMadeAgain = {"out 0x378 0xf0", "out 0x378 0xf2", "out 0x378 0x00",
                                           "write 1 41", "exit 0"};
const std::vector<std::string> kAborted = {"out 0x378 0xf0", "out 0x378 0xf2", "out 0x378 0x00",
                                           "signal 2"};

INSTANTIATE_TEST_SUITE_P(
    CtrlBreak, BreakHandler,
    testing::Values(
        // The interrupted call is made again.
        Break{"Iret", {"handler", "i"}, kCallMadeAgain, 0},
        Break{"RetfCarryClear", {"handler", "r"}, kCallMadeAgain, 0},
        Break{"Retf2CarryIgnored", {"handler", "2"}, kCallMadeAgain, 0},
        // DOS aborts the program.
        Break{"RetfCarrySet", {"handler", "c"}, kAborted, 130},
        // The handler ends the program itself.
        Break{"ExitInTheHandler", {"handler", "s"},
                {"out 0x378 0xf0", "out 0x378 0xf2", "out 0x378 0x00", "exit 3"}, 3},
        // No handler of the program's: DOS's own breaks it off at its first call, card powered.
        Break{"NoHandler", {"no_handler"}, {"out 0x378 0xf0", "signal 2"}, 130},
        // No call between the break and the end: DOS sees it at the terminating call.
        Break{"SeenAtTheEnd", {"no_handler"}, {"out 0x378 0xf0", "out 0x378 0x00", "signal 2"}, 130,
                "INT@2"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

class Refused : public testing::TestWithParam<Refusal> {};

// The trace ends by saying that the simulator gave up.
TEST_P(Refused, StopsWithAMessage)
{
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args)
        if (a.front() == '@')
            a = a == "@EUROCHIP" ? EUROCHIP_COM : probe(a.substr(1));
    const runner::Traced t = runner::run_traced(args);
    EXPECT_EQ(t.run.status, GetParam().status);
    EXPECT_NE(t.run.err.find(GetParam().message), std::string::npos) << t.run.err;
    ASSERT_FALSE(t.lines.empty());
    EXPECT_EQ(t.lines.back(), "tool-error " + std::to_string(GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, Refused,
    testing::Values(
        Refusal{"Loop", {"@loop"}, 125, "still running after"},
        Refusal{"LoopInTheBreakHandler", {"--signal", "INT@1", "@handler", "l"}, 125, "still running after"},
        Refusal{"BiosInterrupt", {"@bios"}, 125, "interrupt 10h at 1000:0103 is not emulated"},
        Refusal{"DosFunctionNotOffered", {"@print_string"}, 125, "INT 21h function 09h at 1000:0105 is not emulated"},
        Refusal{"PortWithoutADevice", {"@elsewhere"}, 125, "port 03F8h"},
        Refusal{"ProgramNotFound", {"/nonexistent/EUROCHIP.COM"}, 127, "program not found"},
        Refusal{"RefusedPort", {"--refuse-port", "@EUROCHIP"}, 125, "never refused the port"},
        Refusal{"AnotherSignal", {"--signal", "TERM@3", "@EUROCHIP"}, 125, "only gets a Ctrl-Break"},
        Refusal{"StringIn", {"@ins"}, 125, "INS on port 0379h at 1000:0106: string port instructions"},
        Refusal{"StringOut", {"@outs"}, 125, "OUTS on port 0378h at 1000:0109: string port instructions"},
        Refusal{"Busy", {"--busy", "1", "@EUROCHIP"}, 125, "--busy: a DOS program has no /dev/parport0"},
        Refusal{"FailAccess", {"--fail-access", "1", "@EUROCHIP"}, 125, "--fail-access: a DOS program makes no ppdev"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
