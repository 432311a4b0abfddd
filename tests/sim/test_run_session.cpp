// SPDX-License-Identifier: GPL-2.0-or-later
// Around a backend's run: the tool's exit status, the trace's last line, the files it writes, the
// summary.
#include "program.h"
#include "runner.h"
#include "tool.h"

#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

TEST(ExitStatus, ThatOfTheProgramOrOfTheTool)
{
    runner::TempDir dir;
    const std::string not_executable = dir.file("plain", "#!/bin/sh\n");
    EXPECT_EQ(simulate({PROBE, "exit", "42"}).status, 42);
    EXPECT_EQ(simulate({dir.path + "/missing"}).status, 127);
    EXPECT_EQ(simulate({"no-such-program-on-the-path"}).status, 127);
    EXPECT_EQ(simulate({not_executable}).status, 126);
    EXPECT_EQ(simulate({dir.path}).status, 126);
}

// The simulator gave up: the trace says so last, with the status it exits with.
TEST(ToolErrors, AreTheTracesLastLine)
{
    const runner::Traced port = runner::run_traced({PROBE, "in", "0x380"});
    EXPECT_EQ(port.run.status, 125);
    EXPECT_EQ(port.lines, std::vector<std::string>{"tool-error 125"});
    const runner::Traced missing = runner::run_traced({"/nonexistent/program"});
    EXPECT_EQ(missing.run.status, 127);
    EXPECT_EQ(missing.lines, std::vector<std::string>{"tool-error 127"});
}

// A full disk under a trace longer than the simulator's buffer shows as it goes, not only at
// the close (the read-out's own, shorter trace: ReadOut.ATraceCutShortIsAToolFailure).
TEST(ToolErrors, ALongTraceCutShortSaysWhy)
{
    const runner::Result run = simulate({"--trace", "/dev/full", PROBE, "in-many", "20000"});
    EXPECT_EQ(run.status, 125);
    EXPECT_TRUE(contains(run.err, "eurochip-sim: /dev/full: the trace could not be written in full (No space left "
                                  "on device)"))
        << run.err;
}

// Run as root, the simulator writes its trace and waveform through a symbolic link only where
// the link cannot be another user's trap: its own link, or one to the link's owner's own file.
TEST(ToolErrors, AsRootALinkToAnotherUsersFileIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: the kernel keeps an ordinary user from other users' files";
    runner::TempDir dir;
    const std::string roots = dir.file("roots", "secret\n");
    chmod(roots.c_str(), 0600);
    const std::string nobodys = dir.path + "/nobodys", absent = dir.path + "/absent", made = dir.path + "/made";
    const struct {
        const char* link;
        std::string target;
        uid_t owner; // of the link
        bool written;
    } cases[] = {
        {"planted", roots, 65534, false},
        {"to-its-owners", nobodys, 65534, true},
        {"dangling", absent, 65534, false},
        {"roots-own", made, 0, true},
    };
    for (const auto& c : cases) {
        for (const char* option : {"--trace", "--vcd"}) {
            SCOPED_TRACE(std::string(option) + " " + c.link);
            unlink(made.c_str());
            dir.file("nobodys", "");
            ASSERT_EQ(chown(nobodys.c_str(), 65534, 65534), 0);
            const std::string link = dir.path + "/" + c.link;
            unlink(link.c_str());
            ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
            const runner::Result run = simulate({option, link, PROBE, "exit", "0"});
            EXPECT_EQ(run.status, c.written ? 0 : 125) << run.err;
            EXPECT_EQ(!runner::read_file(c.target).empty(), c.written || c.target == roots);
            EXPECT_EQ(runner::read_file(roots), "secret\n");
            EXPECT_NE(access(absent.c_str(), F_OK), 0) << "made through another user's link";
        }
    }
    const runner::Result planted = simulate({"--trace", dir.path + "/planted", PROBE, "exit", "0"});
    EXPECT_TRUE(contains(planted.err, "eurochip-sim: " + dir.path + "/planted: a symbolic link of another user's "
                                      "to a file not theirs, which the simulator run as root does not follow"))
        << planted.err;
}

// The summary sums up what the program did to the port: none where it touched neither the port
// nor its device, whether it ended well or not.
TEST(Summary, OnlyWhereTheProgramTouchedThePortOrItsDevice)
{
    const struct {
        Lines args;
        const char* summary; // nullptr: none
    } cases[] = {
        {{EUROCHIP, "--help"}, nullptr},
        {{EUROCHIP, "--reads", "17"}, nullptr},
        {{"--no-device", "--refuse-port", EUROCHIP}, nullptr},
        {{PROBE, "exit", "0"}, nullptr},
        {{"--busy", "3600", EUROCHIP, "--wait", "0"}, "eurochip-sim: 0 port accesses, 0 clock pulses"},
        {{PROBE, "out", "0x378", "0x00"}, "eurochip-sim: 1 port access, 0 clock pulses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() > 2 && c.args[0].starts_with("--") ? 2 : 1]);
        const runner::Result run = simulate(c.args);
        EXPECT_EQ(contains(run.err, "eurochip-sim: "), c.summary != nullptr) << run.err;
        if (c.summary) {
            EXPECT_TRUE(contains(run.err, c.summary)) << run.err;
        }
    }
}
