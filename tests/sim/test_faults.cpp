// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated faults as a Linux program meets them: one table of what the probe's steps get
// by each means, and the trace they leave; the simulated /proc files; the options' refusals.
#include "runner.h"
#include "program.h"

#include <sys/stat.h>

namespace {

using Lines = std::vector<std::string>;

constexpr char kActive[] = "/proc/sys/dev/parport/parport0/devices/active";
constexpr char kBase[] = "/proc/sys/dev/parport/parport0/base-addr";

struct Fault {
    const char* name;
    Lines options; // the simulator's
    Lines steps;   // the probe's
    std::string out; // what the probe printed, one step a line
    Lines trace;   // without the write lines
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, WhatTheProgramSeesAndTheTrace)
{
    const Fault& f = GetParam();
    Lines args = f.options;
    args.insert(args.end(), {PROBE, "do"});
    args.insert(args.end(), f.steps.begin(), f.steps.end());
    runner::Traced t = runner::run_traced(args);
    std::erase_if(t.lines, [](const std::string& line) { return line.starts_with("write "); });
    EXPECT_EQ(t.run.out, f.out + "after\n") << t.run.err;
    Lines trace = f.trace;
    trace.push_back("exit 0");
    EXPECT_EQ(t.lines, trace);
}

const Lines kClaimed = {"open=/dev/parport0", "claim"};

Lines claimed(const Lines& steps)
{
    Lines all = kClaimed;
    all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

const Lines kClaimedTrace = {"open /dev/parport0 ok", "claim ok"};

Lines claimed_trace(const Lines& lines)
{
    Lines all = kClaimedTrace;
    all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Linux, Faults,
    ::testing::Values(
        Fault{"NoAdapterDirect", {"--no-adapter"}, {"ioperm", "out=0xf0", "in", "instatus"},
              "ioperm ok\nout\nin f0\ninstatus 7f\n",
              {"ioperm 0x378 2 1 ok", "out 0x378 0xf0", "in 0x378 0xf0", "in 0x379 0x7f"}},
        Fault{"NoAdapterDevice", {"--no-adapter"}, claimed({"wdata=0xf0", "rdata", "rstatus"}),
              "open ok\nclaim ok\nwdata ok\nrdata f0\nrstatus 7f\n",
              claimed_trace({"out 0x378 0xf0", "in 0x378 0xf0", "in 0x379 0x7f"})},
        Fault{"NoPortDirect", {"--no-port"}, {"ioperm", "out=0xf0", "in", "instatus"},
              "ioperm ok\nout\nin ff\ninstatus ff\n",
              {"ioperm 0x378 2 1 ok", "out 0x378 0xf0", "in 0x378 0xff", "in 0x379 0xff"}},
        Fault{"NoPortDevice", {"--no-port"}, claimed({"wdata=0xf0", "rdata", "rstatus"}),
              "open ok\nclaim ok\nwdata ok\nrdata ff\nrstatus ff\n",
              claimed_trace({"out 0x378 0xf0", "in 0x378 0xff", "in 0x379 0xff"})},
        // The failed write changes nothing; the count takes in every request on the device.
        Fault{"FailAccessDefaultEio", {"--fail-access", "3"}, claimed({"wdata=0xf0", "wdata=0xf2", "rdata"}),
              "open ok\nclaim ok\nwdata ok\nwdata EIO\nrdata f0\n",
              claimed_trace({"out 0x378 0xf0", "ioctl PPWDATA EIO", "in 0x378 0xf0"})},
        Fault{"FailAccessClaimByName", {"--fail-access", "1:ENXIO"}, {"open=/dev/parport0", "claim", "claim"},
              "open ok\nclaim ENXIO\nclaim ok\n", {"open /dev/parport0 ok", "claim ENXIO", "claim ok"}},
        Fault{"FailAccessByNumber", {"--fail-access", "2:16"}, claimed({"rstatus", "rstatus"}),
              "open ok\nclaim ok\nrstatus EBUSY\nrstatus 80\n", claimed_trace({"ioctl PPRSTATUS EBUSY", "in 0x379 0x80"})},
        // Direct access is not the device's to fail.
        Fault{"FailAccessNotDirect", {"--fail-access", "1"}, {"ioperm", "in"}, "ioperm ok\nin 00\n",
              {"ioperm 0x378 2 1 ok", "in 0x378 0x00"}},
        // The hold runs from the first look at the port, here the claim: it always waits.
        Fault{"BusyHeldThenClaimed", {"--busy", "0.2"}, {"open=/dev/parport0", "claim", "cat=" + std::string(kActive)},
              "open ok\nclaim ok\ncat none\\n\n",
              {"open /dev/parport0 ok", "claim waits", "claim ok", "open " + std::string(kActive) + " ok"}},
        // A blocked signal would not end the kernel's sleep: the claim waits to the end of the hold.
        Fault{"BusyClaimWithABlockedSignalPending", {"--busy", "0.2"}, {"open=/dev/parport0", "pending=10", "claim", "rstatus"},
              "open ok\npending ok\nclaim ok\nrstatus 80\n",
              {"open /dev/parport0 ok", "claim waits", "claim ok", "in 0x379 0x80"}},
        Fault{"BusyClaimBy32BitCall", {"--busy", "0.1"}, {"open=/dev/parport0", "claim32", "rstatus"},
              "open ok\nclaim32 0\nrstatus 80\n",
              {"open /dev/parport0 ok", "claim waits", "claim ok", "in 0x379 0x80"}},
                // The holder holds the device, not the ports.
        Fault{"BusyNotDirect", {"--busy", "3600"}, {"ioperm", "instatus"}, "ioperm ok\ninstatus 80\n",
              {"ioperm 0x378 2 1 ok", "in 0x379 0x80"}},
        Fault{"ProcFiles", {}, {"cat=" + std::string(kBase), "cat=" + std::string(kActive),
                                "cat=/proc/sys/dev/parport/parport1/base-addr", "open=" + std::string(kBase)},
              "cat 888\\t1912\\n\ncat none\\n\ncat ENOENT\nopen EACCES\n",
              {"open " + std::string(kBase) + " ok", "open " + std::string(kActive) + " ok",
               "open /proc/sys/dev/parport/parport1/base-addr ENOENT", "open " + std::string(kBase) + " EACCES"}},
        Fault{"ProcFileBy32BitCall", {}, {"cat32=" + std::string(kBase)}, "cat 888\\t1912\\n\n",
              {"open " + std::string(kBase) + " ok"}},
        Fault{"ProcFilesWithoutTheDrivers", {"--no-device"}, {"cat=" + std::string(kBase)}, "cat ENOENT\n",
              {"open " + std::string(kBase) + " ENOENT"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal ends the claim's sleep with EINTR: sent once the trace says the claim waits, and the
// hold outlasting any machine's pace, it comes in the middle of the sleep every time.
TEST(Busy, ASignalEndsTheClaimsSleep)
{
    runner::TempDir dir;
    chmod(dir.path.c_str(), 0755); // the trace within the program's reach, whoever it is to the files
    const std::string trace = dir.path + "/trace";
    const runner::Result run = runner::run({simulator(), "--trace", trace, "--busy", "3600", PROBE, "do",
                                            "cat=" + std::string(kActive), "open=/dev/parport0",
                                            "claim-interrupted=" + trace, "rstatus"});
    EXPECT_EQ(run.out, "cat ppdev0\\n\nopen ok\nclaim-interrupted EINTR\nrstatus EINVAL\nafter\n") << run.err;
    Lines lines = runner::read_lines(trace);
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("write "); });
    EXPECT_EQ(lines, (Lines{"open " + std::string(kActive) + " ok", "open /dev/parport0 ok", "claim waits",
                            "claim EINTR", "ioctl PPRSTATUS EINVAL", "exit 0"}));
}

// The claim sleeps for the whole hold, counted from the program's first look at the port (this
// claim), on the trace's clock; however long the program took to get there.
TEST(Busy, TheClaimWaitsForTheHoldOnTheTracesClock)
{
    const runner::Traced held = runner::run_traced({"--trace-times", "--busy", "0.3", PROBE, "do", "open=/dev/parport0", "claim"});
    long waits = -1, claimed = -1;
    for (const std::string& line : held.lines) {
        if (line.ends_with(" claim waits"))
            waits = std::stol(line);
        if (line.ends_with(" claim ok"))
            claimed = std::stol(line);
    }
    ASSERT_GE(waits, 0) << held.run.err;
    EXPECT_GE(claimed - waits, 300'000);
}

TEST(FaultOptions, RefusedInOneLine)
{
    const std::vector<Lines> cases = {
        {"--bad-contact", "1.5"},    {"--bad-contact", "-0.1"},   {"--bad-contact", "0.1:"},
        {"--bad-contact", "0.1:x"},  {"--bad-contact", "x"},      {"--busy", "0"},
        {"--busy", "3601"},          {"--busy", "soon"},          {"--fail-access", "0"},
        {"--fail-access", "2:EBOGUS"}, {"--fail-access", "2:0"},  {"--fail-access", ":EIO"},
        {"--no-adapter", "--no-port"}, {"--busy"},   {"--pull-out", "0"},        {"--pull-out", "x"},
        {"--pull-out", "3", "--no-card"},
    };
    for (const Lines& options : cases) {
        SCOPED_TRACE(options[0] + " " + (options.size() > 1 ? options[1] : ""));
        Lines argv = {simulator()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {PROBE, "exit", "0"});
        const runner::Result run = runner::run(argv);
        EXPECT_EQ(run.status, 125);
        EXPECT_NE(run.err.find("\nTry 'eurochip-sim --help' for more information.\n"), std::string::npos) << run.err;
    }
}

} // namespace
