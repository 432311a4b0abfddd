// The Linux build of the program under the simulator: the shared read-out cases, and its fault
// paths, each of which must leave the card switched off.
#include "runner.h"
#include "readout.h"

#include <csignal>
#include <cstring>

using runner::Output;

// The same read-out by each means: the parallel port device by default, direct access when the
// simulated PC has no device, and when --port asks for it (exactly the data and status
// registers, nothing more).
INSTANTIATE_TEST_SUITE_P(
    Linux, ReadOut,
    ::testing::Values(Program{"LinuxDevice", EUROCHIP, "\n", {"open /dev/parport0 ok", "claim ok"},
                              {"release ok", "close"}},
                      Program{"LinuxFallback", EUROCHIP, "\n", {"open /dev/parport0 ENOENT", "ioperm 0x378 2 1 ok"},
                              {}, {"--no-device"}},
                      Program{"LinuxPort", EUROCHIP, "\n", {"ioperm 0x378 2 1 ok"}, {}, {}, {"--port", "0x378"}}),
    program_label);

namespace {

runner::Traced run_faulty(std::vector<std::string> options, Output output = Output::Pipe)
{
    options.push_back(EUROCHIP);
    return runner::run_traced(options, output);
}

void expect_card_off(const runner::Traced& fault)
{
    EXPECT_EQ(fault.last_access(), "out 0x378 0x00");
    EXPECT_NE(fault.run.err.find("card left unpowered"), std::string::npos) << fault.run.err;
}

} // namespace

TEST(LinuxFaults, RefusedPortTouchesNoPort)
{
    const runner::Traced fault = run_faulty({"--refuse-port", "--no-device"});
    EXPECT_EQ(fault.run.status, 1);
    EXPECT_EQ(fault.run.out, "");
    // Neither means: both reasons, and nothing asked for beyond them.
    EXPECT_NE(fault.run.err.find("ouverture de /dev/parport0 impossible"), std::string::npos) << fault.run.err;
    EXPECT_NE(fault.run.err.find("accès au port 0x378 refusé"), std::string::npos) << fault.run.err;
    EXPECT_EQ(fault.lines,
              (std::vector<std::string>{"open /dev/parport0 ENOENT", "ioperm 0x378 2 1 EPERM", "exit 1"}));
}

// Right after power-on, after the first sample, in the middle, and after the last sample.
TEST(LinuxFaults, SignalMidReadOutSwitchesTheCardOff)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (long after : {1L, 16L, 330L, 651L}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " after access " + std::to_string(after));
            const runner::Traced fault = run_faulty({"--signal", std::to_string(sig) + "@" + std::to_string(after)});
            EXPECT_EQ(fault.run.status, 128 + sig) << fault.run.err;
            expect_card_off(fault);
            EXPECT_EQ(fault.accesses(), size_t(after + 1)); // the handler's one write of 0x00
            ASSERT_FALSE(fault.trace.empty());
            EXPECT_EQ(fault.trace.back().kind, "signal");
            EXPECT_EQ(fault.trace.back().port, sig);
        }
    }
}

TEST(LinuxFaults, FailedOutputIsReportedAfterAFullReadOut)
{
    for (Output output : {Output::Full, Output::ClosedPipe}) {
        SCOPED_TRACE(output == Output::Full ? "/dev/full" : "a closed pipe");
        const runner::Traced fault = run_faulty({}, output);
        EXPECT_EQ(fault.run.status, 1);
        EXPECT_NE(fault.run.err.find("eurochip : le listage n'a pas pu être écrit"), std::string::npos)
            << fault.run.err;
        EXPECT_NE(fault.run.err.find("652 port accesses"), std::string::npos) << fault.run.err;
        EXPECT_EQ(fault.accesses(), 652u);
        expect_card_off(fault);
        // Not a byte reached standard output.
        for (const std::string& line : fault.lines)
            EXPECT_FALSE(line.starts_with("write 1 ")) << line;
        ASSERT_FALSE(fault.lines.empty());
        EXPECT_EQ(fault.lines.back(), "exit 1");
    }
}

// Started with SIGCHLD ignored (inherited across exec), the simulator would get no word of its
// program's stops and ends, and children reaped unseen.
TEST(LinuxFaults, AnIgnoredSigchldChangesNothing)
{
    const runner::Result ignored = runner::run({"/usr/bin/timeout", "-s", "KILL", "20", "/bin/bash", "-c",
                                                "trap '' CHLD; exec \"$0\" \"$@\"", simulator(), EUROCHIP});
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_EQ(ignored.out, runner::run({simulator(), EUROCHIP}).out);
}
