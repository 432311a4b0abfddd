// SPDX-License-Identifier: GPL-2.0-or-later
// Port instructions of a Linux program, emulated by the tracer at their fault, and the
// permission calls answered in the kernel's place.
#include "program.h"
#include "runner.h"
#include "tool.h"

#include <cerrno>
#include <gtest/gtest.h>

TEST(Ports, OnlyThePortsByteAccessesAreEmulated)
{
    struct Case {
        std::vector<std::string> probe;
        const char* message;
    } cases[] = {
        {{"in", "0x380"}, "IN from port 0x380 at 0x"},
        {{"out", "0x377", "0"}, "OUT to port 0x377 at 0x"},
        {{"out", "0x77b", "0"}, "OUT to port 0x77b at 0x"},
        {{"in-imm"}, "IN from port 0x80 at 0x"},
        {{"out-imm"}, "OUT to port 0x80 at 0x"},
        {{"in-word", "0x379"}, "16- or 32-bit IN from port 0x379"},
        {{"out-long", "0x378"}, "16- or 32-bit OUT to port 0x378"},
        {{"insb", "0x379"}, "INS or OUTS on port 0x379"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {PROBE};
        args.insert(args.end(), c.probe.begin(), c.probe.end());
        const runner::Result run = simulate(args);
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, std::string("eurochip-sim: ") + c.message)) << run.err;
        EXPECT_EQ(run.out, "") << "the program went on";
    }
}

// By instruction, a standard PC's port: the control register keeps its six bits (the two top
// ones read 1), the status register takes no write, and where a port with EPP or ECP has more
// registers there is nothing. Turned to input, the data lines float: the card has no supply.
TEST(Ports, AWholeStandardParallelPort)
{
    struct Case {
        const char* name;
        Lines steps;
        std::string out;   // the probe's lines
        Lines accesses;    // the trace's
        std::string summary; // a part of the simulator's summary, or ""
    } cases[] = {
        {"the control register",
         {"outp=0x37a,0x05", "inp=0x37a", "outp=0x37a,0xff", "inp=0x37a"},
         "outp\ninp c5\noutp\ninp ff\n",
         {"out 0x37a 0x05", "in 0x37a 0xc5", "out 0x37a 0xff", "in 0x37a 0xff"},
         "read or wrote the control register (0x37a) in 4 accesses"},
        {"the status register and the EPP and ECP ones",
         {"outp=0x379,0x00", "instatus", "outp=0x37c,0x12", "inp=0x37c", "inp=0x37b", "inp=0x37f", "inp=0x778",
          "outp=0x77a,0x34", "inp=0x77a"},
         "outp\ninstatus 80\noutp\ninp ff\ninp ff\ninp ff\ninp ff\noutp\ninp ff\n",
         {"out 0x379 0x00", "in 0x379 0x80", "out 0x37c 0x12", "in 0x37c 0xff", "in 0x37b 0xff", "in 0x37f 0xff",
          "in 0x778 0xff", "out 0x77a 0x34", "in 0x77a 0xff"},
         ""},
        // The sample card's first bit is 1: status 0x00 while powered.
        {"the data lines turned to input",
         {"out=0xf0", "instatus", "outp=0x37a,0x2c", "in", "instatus", "out=0xf6", "outp=0x37a,0x0c", "in",
          "instatus"},
         "out\ninstatus 00\noutp\nin ff\ninstatus 80\nout\noutp\nin f6\ninstatus 00\n",
         {"out 0x378 0xf0", "in 0x379 0x00", "out 0x37a 0x2c", "in 0x378 0xff", "in 0x379 0x80", "out 0x378 0xf6",
          "out 0x37a 0x0c", "in 0x378 0xf6", "in 0x379 0x00"},
         "the data lines were turned to input 1 time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Traced traced = probe_device({}, c.steps);
        EXPECT_EQ(traced.run.out, c.out + "after\n") << traced.run.err;
        EXPECT_EQ(traced.access_lines(), c.accesses);
        EXPECT_TRUE(contains(traced.run.err, c.summary)) << traced.run.err;
    }
    // Nothing at the address: the control register reads 0xff too.
    const Traced none = probe_device({"--no-port"}, {"outp=0x37a,0x05", "inp=0x37a"});
    EXPECT_EQ(none.run.out, "outp\ninp ff\nafter\n");
}

TEST(Ports, PrefixesAndThreadsAreFollowed)
{
    // The data register reads back what was written; the sample card's first bit is 1 (0x00).
    EXPECT_EQ(simulate({PROBE, "prefixed"}).out, "f0\nafter\n");
    EXPECT_EQ(simulate({PROBE, "out-in", "0x378", "0x5a"}).out, "5a\nafter\n");
    EXPECT_EQ(simulate({"--no-card", PROBE, "thread", "0x379"}).out, "00\nafter\n");
    EXPECT_EQ(simulate({PROBE, "thread", "0x379"}).out, "80\nafter\n"); // unpowered: line low
}

TEST(Ports, OtherFaultsReachTheProgram)
{
    EXPECT_EQ(simulate({PROBE, "segv"}).status, 128 + 11);
    EXPECT_EQ(simulate({PROBE, "kill-segv"}).status, 128 + 11);
}

// Its own SIGSTOP stops the program: the simulator lets it go on from the group-stop that
// follows, rather than leave it stopped for ever.
TEST(Ports, AStopOfTheProgramsOwnEndsAndItGoesOn)
{
    const runner::Result run = simulate({PROBE, "stop-self"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "after\n");
}

TEST(Ports, PermissionIsAnsweredNeverAskedOfTheKernel)
{
    // Root's own ioperm could say yes: an ordinary user's can only come from the simulator.
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        runner::AsUser as(user);
        const Traced granted = runner::run_traced({PROBE, "ioperm"});
        EXPECT_EQ(granted.run.out, "ioperm 0, iopl 0\nafter\n") << granted.run.err;
        EXPECT_EQ(Lines(granted.lines.begin(), granted.lines.begin() + 2), (Lines{"ioperm 0x378 2 1 ok", "iopl 3 ok"}));
        EXPECT_EQ(simulate({"--refuse-port", PROBE, "ioperm"}).out,
                  "ioperm Operation not permitted, iopl Operation not permitted\nafter\n");
    }
}

// The same through the 32-bit system call, where the kernel offers it; its other calls are the
// kernel's.
TEST(Ports, PermissionBy32BitCallsAlike)
{
    if (!runner::has_i386_syscalls())
        GTEST_SKIP() << "this kernel runs no i386 system calls (int 0x80): ioperm by them is not tested";
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        runner::AsUser as(user);
        EXPECT_EQ(simulate({PROBE, "getpid32"}).out, "getpid32 ok\nafter\n");
        EXPECT_EQ(simulate({PROBE, "ioperm32"}).out, "ioperm32 0\nafter\n");
        EXPECT_EQ(simulate({"--refuse-port", PROBE, "ioperm32"}).out, "ioperm32 -1\nafter\n");
    }
}

TEST(Ports, CardWarnings)
{
    const runner::Result partly = simulate({PROBE, "out", "0x378", "0x30"});
    EXPECT_TRUE(contains(partly.err, "warning: supply lines partly on in 1 write")) << partly.err;
    const runner::Result unpowered = simulate({PROBE, "out", "0x378", "0x06"});
    EXPECT_TRUE(contains(unpowered.err, "warning: clock or reset moved while the card was unpowered"))
        << unpowered.err;
    const runner::Result on = simulate({PROBE, "out", "0x378", "0xf0"});
    EXPECT_EQ(on.err, "eurochip-sim: 1 port access, 0 clock pulses, 0 bits presented, card left powered\n");
    // The control lines reach no card; the data lines turned to input and back do.
    const runner::Result turned = simulate({PROBE, "do", "out=0x30", "outp=0x37a,0x0d", "outp=0x37a,0x2d",
                                            "outp=0x37a,0x0d"});
    EXPECT_TRUE(contains(turned.err, "warning: supply lines partly on in 2 writes")) << turned.err;
    EXPECT_TRUE(contains(turned.err, "warning: the data lines were turned to input 1 time")) << turned.err;
    // --quiet: neither the summary nor its warnings; the program's own standard error stays.
    for (const char* quiet : {"--quiet", "-q"}) {
        EXPECT_EQ(simulate({quiet, PROBE, "out", "0x378", "0x30"}).err, "") << quiet;
        const runner::Result reads = simulate({quiet, "--no-card", EUROCHIP});
        EXPECT_EQ(reads.status, 3);
        EXPECT_TRUE(reads.err.starts_with("eurochip: all 128 bits read are 1")) << reads.err;
        EXPECT_FALSE(contains(reads.err, "eurochip-sim")) << reads.err;
    }
}

// One thread ends the program while another is stopped at a port fault: that is the
// program's own end, not the simulator's failure.
TEST(Ports, AThreadEndingTheProgramEndsItWithItsStatus)
{
    for (int n = 0; n < 20; n++) {
        const runner::Result run = simulate({PROBE, "exit-racing", "3"});
        ASSERT_EQ(run.status, 3) << "run " << n << ": " << run.err;
    }
}

TEST(Ports, AnLdtCodeSegmentIsRefused)
{
    if (!runner::has_ldt_code_segments())
        GTEST_SKIP() << "this kernel offers no LDT code segment (modify_ldt)";
    const runner::Result run = simulate({PROBE, "ldt"});
    EXPECT_EQ(run.status, 125);
    EXPECT_TRUE(contains(run.err, "code segment 0x7 is not a flat one of the kernel's")) << run.err;
}
