// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's command line: its refusals, where it ends, --signal, --version and --help.
#include "program.h"
#include "runner.h"
#include "tool.h"

#include <gtest/gtest.h>

// A usage error: what is wrong on one line, then where the help is; nothing run.
TEST(Options, RefusedInOneLineAndTheWayToTheHelp)
{
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing operand: the PROGRAM to run"},
        {{"--bogus", PROBE}, "unrecognized option '--bogus'"},
        {{"--no", PROBE}, "option '--no' is ambiguous; possibilities: '--no-card' '--no-device' '--no-adapter' "
                          "'--no-port'"},
        {{"--trace-t=1", PROBE}, "option '--trace-times' doesn't allow an argument"},
        {{"-x", PROBE}, "invalid option -- 'x'"},
        {{"--quiet", "-xq", PROBE}, "invalid option -- 'x'"}, // its word not yet left behind
        {{"--card"}, "option '--card' requires an argument"},
        {{"--no-card=1", PROBE}, "option '--no-card' doesn't allow an argument"},
        {{"--signal", "INT@0", PROBE}, "invalid argument 'INT@0' for '--signal' (SIG@N: SIG a signal number or name, N a port access from 1 on)"},
        {{"--signal", "NOSUCH@3", PROBE}, "invalid argument 'NOSUCH@3' for '--signal' (SIG@N: SIG a signal number or name, N a port access from 1 on)"},
        {{"--signal", "INT", PROBE}, "invalid argument 'INT' for '--signal' (SIG@N: SIG a signal number or name, N a port access from 1 on)"},
        {{"--signal", "INT@3x", PROBE}, "invalid argument 'INT@3x' for '--signal' (SIG@N: SIG a signal number or name, N a port access from 1 on)"},
        {{"--card", "x", "--no-card", PROBE}, "options '--card' and '--no-card' exclude each other"},
        {{"--no-device", "--refuse-device", PROBE}, "options '--no-device' and '--refuse-device' exclude each other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const runner::Result run = simulate(c.args);
        EXPECT_EQ(run.status, 125);
        EXPECT_EQ(run.err, std::string("eurochip-sim: ") + c.message +
                               "\nTry 'eurochip-sim --help' for more information.\n");
        EXPECT_EQ(run.out, "");
    }
}

// The program's own options are its own: the simulator's end at PROGRAM.
TEST(Options, EndAtTheProgram)
{
    const runner::Result run = simulate({"/bin/sh", "-c", "exit 3", "--card"});
    EXPECT_EQ(run.status, 3) << run.err;
}

TEST(Options, SignalByNameOrNumber)
{
    for (const char* point : {"TERM@1", "SIGTERM@1", "term@1", "15@1"}) {
        SCOPED_TRACE(point);
        EXPECT_EQ(simulate({"--signal", point, PROBE, "out", "0x378", "0xf0"}).status, 128 + 15);
    }
}

TEST(Options, VersionAndHelp)
{
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const runner::Result run = simulate({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.starts_with("eurochip-sim " EUROCHIP_VERSION "\nCopyright (C) ")) << run.out;
        EXPECT_TRUE(contains(run.out, "License GPL-2.0-or-later")) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // Every option and every exit status of the simulator's own.
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const runner::Result run = simulate({option});
        EXPECT_EQ(run.status, 0);
        for (const char* word : {"--card FILE", "--no-card", "--refuse-port", "--no-device", "--refuse-device",
                                 "--signal SIG@N", "--trace FILE", "--vcd FILE", "-h, --help", "-V, --version",
                                 "125", "126", "127", "128+N"})
            EXPECT_TRUE(contains(run.out, word)) << word;
        EXPECT_EQ(run.err, "");
    }
}
