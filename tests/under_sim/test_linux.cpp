// SPDX-License-Identifier: GPL-2.0-or-later
// The Linux build of the program under the simulator: the shared read-out cases, and its fault
// paths, each of which must leave the card switched off.
#include "runner.h"
#include "readout.h"
#include "result.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using runner::Output;

// The same read-out by each means: the parallel port device by default, direct access when the
// simulated PC has no device, and when --port asks for it (exactly the data and status
// registers, nothing more).
INSTANTIATE_TEST_SUITE_P(
    Linux, ReadOut,
    ::testing::Values(Program{"LinuxDevice", EUROCHIP, "\n", {"open /dev/parport0 ok", kActiveRead, "claim ok"},
                              {"release ok", "close"}},
                      Program{"LinuxFallback", EUROCHIP, "\n", {"open /dev/parport0 ENOENT", kNoBase, "ioperm 0x378 2 1 ok"},
                              {}, {"--no-device"}},
                      Program{"LinuxPort", EUROCHIP, "\n", {kBaseRead, kActiveRead, "ioperm 0x378 2 1 ok"}, {}, {},
                              {"--port", "0x378"}}),
    program_label);

namespace {

runner::Traced run_faulty(std::vector<std::string> options, Output output = Output::Pipe)
{
    options.push_back(EUROCHIP);
    return runner::run_traced(options, output);
}

// The first accesses of a read-out of the sample card, then the switch-off.
std::vector<std::string> accesses_then_off(long accesses)
{
    std::vector<std::string> lines = expected_accesses(sample_card());
    lines.resize(size_t(accesses));
    lines.push_back("out 0x378 0x00");
    return lines;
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
    EXPECT_NE(fault.run.err.find("cannot open /dev/parport0"), std::string::npos) << fault.run.err;
    EXPECT_NE(fault.run.err.find("access to port 0x378 refused"), std::string::npos) << fault.run.err;
    EXPECT_EQ(fault.lines,
              (std::vector<std::string>{"open /dev/parport0 ENOENT", kNoBase, "ioperm 0x378 2 1 EPERM", "exit 1"}));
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
            EXPECT_EQ(fault.access_lines(), accesses_then_off(after)); // the handler's one write of 0x00
            ASSERT_FALSE(fault.trace.empty());
            EXPECT_EQ(fault.trace.back().kind, "signal");
            EXPECT_EQ(fault.trace.back().port, sig);
        }
    }
}

// Every signal that can be caught and whose default action ends the program: the card off and
// the port given back first, then the end by that signal. SIGPIPE is ignored during the read-out
// (a reader gone is reported once the card is off); SIGKILL cannot be caught.
TEST(LinuxFaults, EveryCatchableSignalThatEndsTheProgramSwitchesTheCardOffFirst)
{
    std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
                               SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGXFSZ,
                               SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSYS};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        ending.push_back(sig);
    for (int sig : ending) {
        const std::string name = sig < SIGRTMIN ? sigabbrev_np(sig) : std::to_string(sig);
        SCOPED_TRACE(name);
        const runner::Traced t = run_faulty({"--signal", name + "@100"});
        EXPECT_EQ(t.run.status, 128 + sig) << t.run.err;
        EXPECT_EQ(t.access_lines(), accesses_then_off(100));
        EXPECT_EQ(t.other_lines(), (std::vector<std::string>{"open /dev/parport0 ok", kActiveRead, "claim ok",
                                                            "release ok", "signal " + std::to_string(sig)}));
        // The switch-off is the access right after the signal, the release right after that.
        EXPECT_EQ(std::find(t.lines.begin(), t.lines.end(), "release ok") - t.lines.begin(), 100 + 4);
    }
    const runner::Traced pipe = run_faulty({"--signal", "PIPE@100"});
    EXPECT_EQ(pipe.run.status, 0) << pipe.run.err;
    EXPECT_EQ(pipe.access_lines(), expected_accesses(sample_card()));
}

TEST(LinuxFaults, FailedOutputIsReportedAfterAFullReadOut)
{
    for (Output output : {Output::Full, Output::ClosedPipe}) {
        SCOPED_TRACE(output == Output::Full ? "/dev/full" : "a closed pipe");
        const runner::Traced fault = run_faulty({}, output);
        EXPECT_EQ(fault.run.status, 1);
        EXPECT_NE(fault.run.err.find("eurochip: the listing could not be written"), std::string::npos)
            << fault.run.err;
        EXPECT_NE(fault.run.err.find("652 port accesses"), std::string::npos) << fault.run.err;
        EXPECT_EQ(fault.access_lines(), expected_accesses(sample_card()));
        expect_card_off(fault);
        // Not a byte reached standard output.
        for (const std::string& line : fault.lines)
            EXPECT_FALSE(line.starts_with("write 1 ")) << line;
        ASSERT_FALSE(fault.lines.empty());
        EXPECT_EQ(fault.lines.back(), "exit 1");
    }
}

// Three complete read-outs, each from power-on to switch-off, and one listing after them.
TEST(LinuxReads, ThreeReadsOfTheSampleCardOneListing)
{
    std::vector<std::string> options = {EUROCHIP, "--reads", "3", "-v"};
    const runner::Traced three = runner::run_traced(options, Output::File);
    ASSERT_EQ(three.run.status, 0) << three.run.err;
    const std::vector<std::string> one = expected_accesses(sample_card());
    std::vector<std::string> expected;
    for (int k = 0; k < 3; k++)
        expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(three.access_lines(), expected);
    const std::string listing = expected_listing(sample_card(), "\n");
    EXPECT_EQ(three.run.out, listing);
    EXPECT_EQ(three.other_lines(), (std::vector<std::string>{"open /dev/parport0 ok", kActiveRead, "claim ok", "release ok",
                                                            "close", "write 1 " + runner::hex(listing), "exit 0"}));
    // -v: the means, each read, the read-back check.
    for (const char* said : {"eurochip: through /dev/parport0 (parport0), port claimed\n", "eurochip: read 1 of 3: ",
                             "eurochip: read 3 of 3: ",
                             "eurochip: 783 read-backs of the data register, all equal to the byte written\n"})
        EXPECT_NE(three.run.err.find(said), std::string::npos) << said << " not in " << three.run.err;
}

// Several reads on a terminal: standard error shows which is under way on one line, rewritten
// between reads and blanked out before anything else is said; elsewhere, and for one read,
// nothing.
TEST(LinuxReads, ProgressOnATerminalOnly)
{
    auto line = [](int k) { return "eurochip: reading the card, " + std::to_string(k) + " of 3"; };
    auto blanked = [](const std::string& shown) { return shown + "\r" + std::string(shown.size(), ' ') + "\r"; };
    const std::string progress = blanked(line(1)) + blanked(line(2)) + blanked(line(3));
    const runner::Result shown = runner::run({simulator(), "-q", EUROCHIP, "--reads", "3"}, Output::ErrorTerminal);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, progress);
    EXPECT_EQ(shown.out, expected_listing(sample_card(), "\n"));

    // -v: each read's line where the progress was, on the terminal's line ends.
    const runner::Result verbose =
        runner::run({simulator(), "-q", EUROCHIP, "--reads", "3", "-v"}, Output::ErrorTerminal);
    std::string said = "eurochip: through /dev/parport0 (parport0), port claimed\r\n";
    std::string bits;
    for (int b : sample_card())
        bits += char('0' + b);
    for (int k = 1; k <= 3; k++)
        said += blanked(line(k)) + "eurochip: read " + std::to_string(k) + " of 3: " + bits + "\r\n";
    EXPECT_EQ(verbose.err, said + "eurochip: 783 read-backs of the data register, all equal to the byte written\r\n");

    EXPECT_EQ(runner::run({simulator(), "-q", EUROCHIP, "--reads", "3"}).err, "");
    EXPECT_EQ(runner::run({simulator(), "-q", EUROCHIP}, Output::ErrorTerminal).err, "");
}

// A stop mid-read-out: the card off and the port given back before the process stops; once
// continued it does not go on. After the last switch-off there is nothing to lose: the listing.
TEST(LinuxFaults, StopSwitchesTheCardOffFirst)
{
    for (const char* sig : {"TSTP", "TTIN", "TTOU"}) {
        for (long after : {1L, 300L, 651L, 652L}) {
            SCOPED_TRACE(std::string(sig) + " after access " + std::to_string(after));
            const runner::Traced t = run_faulty({"--signal", std::string(sig) + "@" + std::to_string(after)});
            const std::vector<std::string> accesses = t.access_lines();
            ASSERT_GE(accesses.size(), size_t(after + 1));
            EXPECT_EQ(accesses[after], "out 0x378 0x00") << "the handler's switch-off";
            EXPECT_EQ(std::find(t.lines.begin(), t.lines.end(), "release ok") - t.lines.begin(), after + 4)
                << "the port given back right after";
            if (after < 652) {
                EXPECT_EQ(t.run.status, 1) << t.run.err;
                EXPECT_EQ(accesses.size(), size_t(after + 1));
                EXPECT_EQ(t.run.out, "");
                EXPECT_NE(t.run.err.find(std::string("eurochip: read-out interrupted by SIG") + sig +
                                         ": the card was switched off and the port given back before stopping"),
                          std::string::npos)
                    << t.run.err;
            } else {
                EXPECT_EQ(t.run.status, 0) << t.run.err;
                EXPECT_EQ(t.run.out, expected_listing(sample_card(), "\n"));
            }
            expect_card_off(t);
        }
    }
}

// A device that opens but whose port cannot be claimed is not gone around by direct access.
TEST(LinuxFaults, AClaimThatFailsHasNoFallback)
{
    const runner::Traced t = runner::run_traced({EUROCHIP, "--device", "/dev/null"});
    EXPECT_EQ(t.run.status, 1);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"claim ENOTTY", "exit 1"}));
    EXPECT_NE(t.run.err.find("eurochip: cannot claim the port by /dev/null (Inappropriate ioctl for device): "
                             "nothing was touched\n"),
              std::string::npos)
        << t.run.err;
}

// -v: why the device was not used, then the means taken instead.
TEST(LinuxVerbose, SaysWhyItFellBack)
{
    const runner::Result run = runner::run({simulator(), "--refuse-device", EUROCHIP, "-v"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("eurochip: /dev/parport0 cannot be used (Permission denied): falling back to direct "
                           "access to port 0x378\n"
                           "eurochip: direct access to ports 0x378 and 0x379\n"
                           "eurochip: 261 read-backs of the data register, all equal to the byte written\n"),
              0u)
        << run.err;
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

// Direct access takes the lock among read-outs before it asks for a port: a lock that cannot be
// had stops the read-out there, and nothing put in the lock's place makes the program wait.
TEST(LinuxLock, ALockThatCannotBeHadStopsTheReadOutBeforeAnyPort)
{
    const struct {
        const char* name;
        int (*make)(const char* path);
        const char* said; // after "eurochip: "; %s is the lock's path
        const char* cause; // the JSON object's: waiting may help, or it cannot
    } cases[] = {
        {"held by another", [](const char* path) { return open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0644); },
         "port 0x378 is already being read by another eurochip (lock held): nothing was touched", "busy"},
        {"of mode 000", [](const char* path) { return close(open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0)); },
         "cannot take the lock of port 0x378, %s (Permission denied): nothing was touched\n", "failed"},
        {"a FIFO", [](const char* path) { return mkfifo(path, 0666); },
         "cannot take the lock of port 0x378: %s is not a regular file: nothing was touched; have it removed\n",
         "failed"},
        {"a directory", [](const char* path) { return mkdir(path, 0777); },
         "cannot take the lock of port 0x378: %s is not a regular file: nothing was touched; have it removed\n",
         "failed"},
    };
    for (const runner::User& user : runner::users()) {
        runner::AsUser as(user);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", as " + user.name);
            const runner::TempDir dir;
            chmod(dir.path.c_str(), 0755);
            const std::string path = dir.path + "/eurochip-0x378.lock";
            const int made = c.make(path.c_str());
            ASSERT_GE(made, 0) << strerror(errno);
            if (made > 0) {
                ASSERT_EQ(flock(made, LOCK_EX), 0);
            }
            const runner::Traced t = runner::run_traced({EUROCHIP, "--port", "0x378", "--wait", "0"}, Output::Pipe,
                                                        {"EUROCHIP_LOCK_DIR=" + dir.path});
            const runner::Traced json = runner::run_traced(
                {EUROCHIP, "--port", "0x378", "--wait", "0", "--format", "json"}, Output::Pipe,
                {"EUROCHIP_LOCK_DIR=" + dir.path});
            if (made > 0)
                close(made);
            EXPECT_NE(json.run.out.find("\"error\":\"" + std::string(c.cause) + "\""), std::string::npos)
                << json.run.out;
            if (*PYTHON3) {
                EXPECT_EQ(read_back(json.run.out).error, c.cause);
            }
            EXPECT_EQ(t.run.status, 1) << t.run.err;
            EXPECT_EQ(t.run.out, "");
            char said[512];
            snprintf(said, sizeof said, c.said, path.c_str());
            EXPECT_NE(t.run.err.find(std::string("eurochip: ") + said), std::string::npos) << t.run.err;
            EXPECT_EQ(t.lines, (std::vector<std::string>{kBaseRead, kActiveRead, "exit 1"}));
        }
    }
}
