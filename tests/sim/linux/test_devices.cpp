// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC's parallel port device: its opens, ppdev's requests and parport_pc's answers,
// its /proc, and real device nodes that reach only the simulated card.
#include "program.h"
#include "runner.h"
#include "tool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <gtest/gtest.h>

TEST(Device, OpensOfAParallelPortDeviceAreTheSimulators)
{
    struct Case {
        std::vector<std::string> options;
        std::string path;
        std::string answer;
    } cases[] = {
        {{}, "/dev/parport0", "ok"},
        {{"--no-device"}, "/dev/parport0", "ENOENT"},
        {{"--refuse-device"}, "/dev/parport0", "EACCES"},
        {{}, "/dev/parport1", "ENOENT"},
        {{"--refuse-device"}, "/dev/parport1", "ENOENT"},
        {{}, "/dev/lp0", "ENOENT"},
        {{}, "/dev/../dev/parport0", "ok"},
        {{}, "/dev/parport0\nclose", "ENOENT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.options.empty() ? "" : " " + c.options[0]));
        const Traced traced = probe_device(c.options, {"open=" + c.path});
        EXPECT_EQ(traced.run.out, "open " + c.answer + "\nafter\n") << traced.run.err;
        std::string traced_path = c.path;
        if (size_t newline = traced_path.find('\n'); newline != std::string::npos)
            traced_path.replace(newline, 1, "\\x0a"); // never a line of its own
        EXPECT_EQ(traced.lines, (Lines{"open " + traced_path + " " + c.answer, "exit 0"}));
    }
    // Other opens are the kernel's, and not in the trace: among them a port's name in a
    // directory that is not /dev and does not exist.
    const Traced other = probe_device({}, {"open=/dev/null", "close"});
    EXPECT_EQ(other.run.out, "open ok\nclose ok\nafter\n");
    EXPECT_EQ(other.lines, (Lines{"exit 0"}));
    for (const char* path : {"/nonexistent/parport0", "/nonexistent/dev/parport0", "parport0"}) {
        SCOPED_TRACE(path);
        const Traced elsewhere = probe_device({}, {std::string("open=") + path});
        EXPECT_EQ(elsewhere.run.out, "open ENOENT\nafter\n");
        EXPECT_EQ(elsewhere.lines, (Lines{"exit 0"}));
    }
    EXPECT_EQ(simulate({"--no-device", "--refuse-device", PROBE, "exit", "0"}).status, 125);
}

// The probe's requests on the device, answered as the kernel's ppdev answers them; the accesses
// traced as the same accesses by instruction.
TEST(Device, RequestsAreAnsweredAsPpdevDoes)
{
    struct Case {
        const char* name;
        Lines steps;
        std::string out; // the probe's lines
        Lines lines;     // the trace, its writes left out
        const char* summary = ""; // a part of the simulator's summary line
    } cases[] = {
        {"claimed, it reads and writes the card",
         {"open=/dev/parport0", "claim", "wdata=0xf0", "rdata", "rstatus", "getmode", "getmodes", "setmode=256",
          "excl", "yield", "unknown", "read", "release", "close"},
         "open ok\nclaim ok\nwdata ok\nrdata f0\nrstatus 00\ngetmode 0x100\ngetmodes 0x43\nsetmode ok\n"
         "excl EINVAL\nyield ok\nunknown EINVAL\nread EINVAL\nrelease ok\nclose ok\n",
         {"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "in 0x378 0xf0", "in 0x379 0x00",
          "ioctl PPGETMODE ok", "ioctl PPGETMODES ok", "ioctl PPSETMODE ok", "ioctl PPEXCL EINVAL",
          "ioctl PPYIELD ok", "ioctl 0x709f EINVAL", "release ok", "close", "exit 0"},
         "3 port accesses"},
        {"unclaimed, it refuses data",
         {"open=/dev/parport0", "wdata=0xf0", "rdata", "rstatus", "release", "excl", "claim", "claim"},
         "open ok\nwdata EINVAL\nrdata EINVAL\nrstatus EINVAL\nrelease EINVAL\nexcl ok\nclaim ok\nclaim EINVAL\n",
         {"open /dev/parport0 ok", "ioctl PPWDATA EINVAL", "ioctl PPRDATA EINVAL", "ioctl PPRSTATUS EINVAL",
          "release EINVAL", "ioctl PPEXCL ok", "claim ok", "claim EINVAL", "exit 0"},
         "0 port accesses"},
        {"a child inherits it and its claim",
         {"open=/dev/parport0", "claim", "fork", "wdata=0xf0", "release", "close"},
         "open ok\nclaim ok\nwdata ok\nrelease ok\nclose ok\n",
         {"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "release ok", "close", "exit 0"}},
        // The device's number, once closed, is the next file's: not taken for the device.
        {"a pipe given a closed device's number",
         {"open=/dev/parport0", "claim", "rstatus", "close", "pipe", "rstatus", "claim"},
         "open ok\nclaim ok\nrstatus 80\nclose ok\npipe ok\nrstatus ENOTTY\nclaim ENOTTY\n",
         {"open /dev/parport0 ok", "claim ok", "in 0x379 0x80", "close", "ioctl PPRSTATUS ENOTTY", "claim ENOTTY",
          "exit 0"},
         "1 port access"},
        // So that none reaches a real device.
        {"on another fd they never reach the kernel",
         {"open=/dev/null", "claim", "wdata=0xf0", "rstatus", "release"},
         "open ok\nclaim ENOTTY\nwdata ENOTTY\nrstatus ENOTTY\nrelease ENOTTY\n",
         {"claim ENOTTY", "ioctl PPWDATA ENOTTY", "ioctl PPRSTATUS ENOTTY", "release ENOTTY", "exit 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Traced traced = probe_device({}, c.steps);
        EXPECT_EQ(traced.run.out, c.out + "after\n") << traced.run.err;
        EXPECT_EQ(traced.lines, c.lines);
        EXPECT_TRUE(contains(traced.run.err, c.summary)) << traced.run.err;
    }

    const Traced direct = probe_device({}, {"ioperm", "out=0xf0", "in", "instatus"});
    EXPECT_EQ(direct.run.out, "ioperm ok\nout\nin f0\ninstatus 00\nafter\n");
    EXPECT_EQ(direct.access_lines(), (Lines{"out 0x378 0xf0", "in 0x378 0xf0", "in 0x379 0x00"}));
}

// A request that succeeds becomes a call that returns 0: as an ordinary user, a call of the
// 64-bit table's number (getuid) would return the uid instead.
TEST(Device, ThirtyTwoBitRequestsAreAnsweredAlike)
{
    if (!runner::has_i386_syscalls())
        GTEST_SKIP() << "this kernel runs no i386 system calls (int 0x80)";
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        runner::AsUser as(user);
        const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "wdata32=0x0f", "rdata32", "release",
                                                "rdata32"});
        EXPECT_EQ(traced.run.out, "open ok\nclaim ok\nwdata32 0\nrdata32 0f\nrelease ok\nrdata32 -22\nafter\n")
            << traced.run.err;
        EXPECT_EQ(traced.lines, (Lines{"open /dev/parport0 ok", "claim ok", "out 0x378 0x0f", "in 0x378 0x0f",
                                       "release ok", "ioctl PPRDATA EINVAL", "exit 0"}));
    }
}

// The kernel closes a device opened with O_CLOEXEC at exec, and its number may then be another
// file's; one opened without it stays the device, claimed or not.
TEST(Device, ExecForgetsItOnlyWhenOpenedCloseOnExec)
{
    // The device is the second fd freed at exec, which the loader's own opens and closes of
    // the lowest free one leave alone; the second open after it takes that number.
    const Traced closed = probe_device({}, {"open=/dev/null", "open=/dev/parport0", "exec", "open=/dev/null",
                                            "open=/dev/null", "claim", "wdata=0xf0"});
    EXPECT_EQ(closed.run.out, "open ok\nopen ok\nexec\nopen ok\nopen ok\nclaim ENOTTY\nwdata ENOTTY\nafter\n")
        << closed.run.err;
    EXPECT_EQ(closed.accesses(), 0u);
    const Traced kept = probe_device({}, {"open-inherited=/dev/parport0", "exec", "claim", "wdata=0xf0", "release",
                                          "close"});
    EXPECT_EQ(kept.run.out, "open-inherited ok\nexec\nclaim ok\nwdata ok\nrelease ok\nclose ok\nafter\n")
        << kept.run.err;
    EXPECT_EQ(kept.access_lines(), (Lines{"out 0x378 0xf0"}));
}

// ppdev's state is the open file's: a dup (or a child, above) shares its claim, another open
// has its own.
TEST(Device, EachOpenHasAClaimOfItsOwnThatItsDupsShare)
{
    const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "dup", "wdata=0xf0", "close",
                                            "open=/dev/parport0", "wdata=0x0f"});
    EXPECT_EQ(traced.run.out, "open ok\nclaim ok\ndup ok\nwdata ok\nclose ok\nopen ok\nwdata EINVAL\nafter\n")
        << traced.run.err;
    EXPECT_EQ(traced.lines, (Lines{"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "close",
                                   "open /dev/parport0 ok", "ioctl PPWDATA EINVAL", "exit 0"}));
}

// Another file put in the device's place, with no open or close, is no longer the device.
TEST(Device, AFileDup2dInItsPlaceIsNotTheDevice)
{
    const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "wdata=0xf0", "stdout-over", "wdata=0x0f"});
    EXPECT_EQ(traced.run.out, "open ok\nclaim ok\nwdata ok\nstdout-over ok\nwdata ENOTTY\nafter\n") << traced.run.err;
    EXPECT_EQ(traced.lines, (Lines{"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "ioctl PPWDATA ENOTTY",
                                   "exit 0"}));
}

// The simulator holds a file for each open of the device: those the program has closed are
// let go, so that opening and closing it again and again never runs out.
TEST(Device, ItCanBeOpenedAgainAndAgain)
{
    std::vector<std::string> steps;
    for (int i = 0; i < 300; i++)
        steps.insert(steps.end(), {"open=/dev/parport0", "close"});
    steps.insert(steps.end(), {"open=/dev/parport0", "claim"});
    const Traced traced = probe_device({}, steps);
    EXPECT_EQ(traced.run.status, 0) << traced.run.err;
    ASSERT_EQ(traced.lines.size(), 2u * 301 + 1);
    EXPECT_EQ(traced.lines[2 * 300], "open /dev/parport0 ok");
    EXPECT_EQ(traced.lines[2 * 300 + 1], "claim ok");
}

// The simulated PC's /proc/sys/dev/parport, by any path into it, whatever this machine has
// there; each open of it traced, as the program gave the path.
TEST(Device, ProcShowsTheSimulatedPort)
{
    const std::string dir = "/proc/sys/dev/parport/";
    runner::TempDir elsewhere; // a directory of that name anywhere else is the kernel's, open to all
    chmod(elsewhere.path.c_str(), 0755);
    mkdir((elsewhere.path + "/parport").c_str(), 0755);
    mkdir((elsewhere.path + "/parport/parport0").c_str(), 0755);
    const std::string other = elsewhere.file("parport/parport0/base-addr", "other\n");
    chmod(other.c_str(), 0644);
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> steps;
        std::string out;
        std::string opened; // the trace's open line, or none
    } cases[] = {
        {{}, {"cat=" + dir + "parport0/base-addr"}, "cat 888\\t1912\\n\n", dir + "parport0/base-addr ok"},
        {{}, {"cat=" + dir + "parport0/devices/active"}, "cat none\\n\n", dir + "parport0/devices/active ok"},
        {{}, {"cat=/proc/sys/dev/../dev//parport/parport0/base-addr"}, "cat 888\\t1912\\n\n",
         "/proc/sys/dev/../dev//parport/parport0/base-addr ok"},
        {{}, {"chdir=/proc/sys/dev", "cat=parport/parport0/base-addr"}, "chdir ok\ncat 888\\t1912\\n\n",
         "parport/parport0/base-addr ok"},
        {{}, {"cat=" + dir + "parport1/base-addr"}, "cat ENOENT\n", dir + "parport1/base-addr ENOENT"},
        {{}, {"cat=" + dir + "parport0/devices/lp"}, "cat ENOENT\n", dir + "parport0/devices/lp ENOENT"},
        {{}, {"cat=" + dir + "parport0"}, "cat ENOENT\n", dir + "parport0 ENOENT"},
        {{"--no-device"}, {"cat=" + dir + "parport0/base-addr"}, "cat ENOENT\n", dir + "parport0/base-addr ENOENT"},
        {{}, {"cat=" + other}, "cat other\\n\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.back());
        const Traced traced = probe_device(c.options, c.steps);
        EXPECT_EQ(traced.run.out, c.out + "after\n") << traced.run.err;
        const Lines expected = c.opened.empty() ? Lines{"exit 0"} : Lines{"open " + c.opened, "exit 0"};
        EXPECT_EQ(traced.lines, expected);
    }
}

// The control register's requests, as ppdev and parport_pc answer them on this port (no
// interrupt line: the kernel never sets the interrupt enable): the kernel keeps its own copy of
// the register, answers PPRCONTROL from it, writes the whole register at each change, and takes
// the direction bit of PPWCONTROL as a request to turn the data lines to input, never back.
// A negotiation finds no IEEE 1284 peripheral.
TEST(Device, ControlRequestsAreAnsweredAsParportPcDoes)
{
    struct Case {
        const char* name;
        Lines steps; // after the open and the claim
        std::string out;
        Lines lines; // after the open and the claim, up to the end
    } cases[] = {
        {"the control lines",
         {"rcontrol", "wcontrol=0xd5", "rcontrol", "fcontrol=0x0302", "rcontrol", "fcontrol=0x1010"},
         "rcontrol 0c\nwcontrol ok\nrcontrol 05\nfcontrol ok\nrcontrol 06\nfcontrol ok\n",
         {"in 0x37a 0x0c", "out 0x37a 0x05", "in 0x37a 0x05", "out 0x37a 0x06", "in 0x37a 0x06", "out 0x37a 0x06"}},
        {"the data lines' direction",
         {"wdata=0xf0", "wcontrol=0x2c", "rdata", "wcontrol=0x0c", "rdata", "datadir=0", "rdata", "datadir=1",
          "fcontrol=0x2000", "rdata"},
         "wdata ok\nwcontrol ok\nrdata ff\nwcontrol ok\nrdata ff\ndatadir ok\nrdata f0\ndatadir ok\n"
         "fcontrol ok\nrdata f0\n",
         {"out 0x378 0xf0", "out 0x37a 0x2c", "out 0x37a 0x2c", "in 0x378 0xff", "out 0x37a 0x2c", "in 0x378 0xff",
          "out 0x37a 0x0c", "in 0x378 0xf0", "out 0x37a 0x2c", "out 0x37a 0x0c", "out 0x37a 0x0c", "in 0x378 0xf0"}},
        {"the modes and the flags",
         {"getmodes", "setmode=0x40", "getmode", "setflags=0xff", "getflags", "negot=0x40", "negot=0x2040"},
         "getmodes 0x43\nsetmode ok\ngetmode 0x40\nsetflags ok\ngetflags 0x1c\nnegot ok\nnegot ok\n",
         {"ioctl PPGETMODES ok", "ioctl PPSETMODE ok", "ioctl PPGETMODE ok", "ioctl PPSETFLAGS ok",
          "ioctl PPGETFLAGS ok", "ioctl PPNEGOT ok", "ioctl PPNEGOT ok"}},
        // From EPP: nInit low, then high with nSelectIn.
        {"back to compatibility mode",
         {"setmode=0x40", "negot=0x100", "getmode", "negot=0x100"},
         "setmode ok\nnegot ok\ngetmode 0x100\nnegot ok\n",
         {"ioctl PPSETMODE ok", "out 0x37a 0x08", "out 0x37a 0x0c", "ioctl PPNEGOT ok", "ioctl PPGETMODE ok",
          "ioctl PPNEGOT ok"}},
        // ECP's request (0x10) on the data lines, the handshake, and no answer from the adapter.
        {"to ECP mode",
         {"negot=0x10", "getmode", "negot=0x200"},
         "negot EIO\ngetmode 0x100\nnegot ENOSYS\n",
         {"out 0x37a 0x0c", "out 0x37a 0x0c", "out 0x378 0x10", "out 0x37a 0x06", "out 0x37a 0x0c",
          "ioctl PPNEGOT EIO", "ioctl PPGETMODE ok", "ioctl PPNEGOT ENOSYS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines steps = {"open=/dev/parport0", "claim"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        const Traced traced = probe_device({}, steps);
        EXPECT_EQ(traced.run.out, "open ok\nclaim ok\n" + c.out + "after\n") << traced.run.err;
        Lines lines = {"open /dev/parport0 ok", "claim ok"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("exit 0");
        EXPECT_EQ(traced.lines, lines);
    }
}

// The kernel saves the control register at PPRELEASE and writes it back at the next PPCLAIM of
// the same open; another open starts from the register as the kernel first set it.
TEST(Device, EachClaimPutsBackItsOwnControlRegister)
{
    const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "wcontrol=0x05", "release", "claim",
                                            "rcontrol", "release", "open=/dev/parport0", "claim", "rcontrol"});
    EXPECT_EQ(traced.run.out, "open ok\nclaim ok\nwcontrol ok\nrelease ok\nclaim ok\nrcontrol 05\nrelease ok\n"
                              "open ok\nclaim ok\nrcontrol 0c\nafter\n")
        << traced.run.err;
}

TEST(Device, WhatThePortCannotDoStopsTheRun)
{
    const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "clrirq"});
    EXPECT_EQ(traced.run.status, 125);
    EXPECT_TRUE(contains(traced.run.err, "eurochip-sim: PPCLRIRQ on the parallel port device: not emulated (the "
                                         "simulated port has no interrupt line"))
        << traced.run.err;
    EXPECT_EQ(traced.run.out, "");
}

// The signal is queued while the request is stopped and taken as it returns: the next request,
// made at once, never goes out. One sent late, once the program runs again, lets it out only
// now and then: hence the burst, and the runs.
TEST(Device, TheSignalPointCountsItsAccesses)
{
    for (int run = 0; run < 20; run++) {
        const Traced traced = probe_device({"--signal", "TERM@2"}, {"open=/dev/parport0", "claim", "wdata=0xf0",
                                                                    "rstatus*100"});
        EXPECT_EQ(traced.run.status, 128 + SIGTERM);
        ASSERT_EQ(traced.lines, (Lines{"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "in 0x379 0x00",
                                       "signal 15"}))
            << "run " << run;
    }
}

// Why this machine cannot have device nodes made for a test ("" when it can): only root may
// make them, and where the kernel has a parallel port or GPIO driver one would reach it should
// the simulator let an open through.
std::string why_no_device_nodes()
{
    if (geteuid() != 0)
        return "not root: cannot make a device node";
    if (const std::string driver = runner::port_driver(); !driver.empty())
        return "the kernel has a parallel port or GPIO driver (/proc/devices: " + driver +
               "): a node made here would reach it if the simulator let an open through";
    return "";
}

// A real node of the kernel's ppdev, reached in every way a path can be given: the simulated
// card answers, never the device.
TEST(Device, ARealDeviceNodeGoesToTheSimulatedCard)
{
    if (const std::string why = why_no_device_nodes(); !why.empty())
        GTEST_SKIP() << why;
    runner::TempDir dir;
    chmod(dir.path.c_str(), 0755); // within reach of root's program, nobody outside
    const std::string node = dir.path + "/port", other = dir.path + "/port1", printer = dir.path + "/printer";
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(99, 0)) != 0 ||
        mknod(other.c_str(), S_IFCHR | 0600, makedev(99, 1)) != 0 ||
        mknod(printer.c_str(), S_IFCHR | 0600, makedev(6, 0)) != 0)
        GTEST_SKIP() << "cannot make a device node in " << dir.path << ": " << strerror(errno);
    symlink(node.c_str(), (dir.path + "/link").c_str());
    std::string long_path; // as long as the kernel takes, longer than the simulator's view of it
    while (long_path.size() + node.size() < 4000)
        long_path += "/.";
    long_path += node;
    struct Case {
        std::vector<std::string> open; // the probe's steps up to the open
        std::string traced;            // the path in the trace
    } cases[] = {
        {{"open=" + node}, node},
        {{"chdir=" + dir.path, "open=port"}, "port"},
        {{"openat=" + dir.path + ",port"}, "port"},
        {{"openat2=" + dir.path + "/link"}, dir.path + "/link"},
        {{"creat=" + node}, node},
        {{"open=" + long_path}, long_path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open.back().substr(0, 80));
        std::vector<std::string> steps = c.open;
        for (const char* step : {"claim", "wdata=0xf0", "rstatus", "release", "close"})
            steps.push_back(step);
        const Traced traced = probe_device({}, steps);
        EXPECT_EQ(traced.run.status, 0) << traced.run.err;
        const Lines expected = {"open " + c.traced + " ok", "claim ok", "out 0x378 0xf0", "in 0x379 0x00",
                                "release ok", "close", "exit 0"};
        EXPECT_EQ(Lines(traced.lines.end() - std::min(traced.lines.size(), expected.size()), traced.lines.end()),
                  expected);
    }
    EXPECT_EQ(probe_device({}, {"open=" + other}).lines, (Lines{"open " + other + " ENOENT", "exit 0"}));
    EXPECT_EQ(probe_device({}, {"open=" + printer}).lines, (Lines{"open " + printer + " ENOENT", "exit 0"}));
    EXPECT_EQ(probe_device({"--no-device"}, {"open=" + node}).lines, (Lines{"open " + node + " ENOENT", "exit 0"}));
}

TEST(Device, TheProgramPointedAtARealDeviceNodeReadsTheSimulatedCard)
{
    if (const std::string why = why_no_device_nodes(); !why.empty())
        GTEST_SKIP() << why;
    runner::TempDir dir;
    chmod(dir.path.c_str(), 0755); // within reach of root's program, nobody outside
    const std::string node = dir.path + "/port";
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(99, 0)) != 0)
        GTEST_SKIP() << "cannot make a device node in " << dir.path << ": " << strerror(errno);
    const Traced program = runner::run_traced({EUROCHIP, "--device", node});
    EXPECT_EQ(program.run.status, 0) << program.run.err;
    ASSERT_GE(program.lines.size(), 2u);
    EXPECT_EQ(Lines(program.lines.begin(), program.lines.begin() + 2), (Lines{"open " + node + " ok", "claim ok"}));
    EXPECT_EQ(program.access_lines(), expected_accesses(sample_card()));
    const Lines end(program.lines.end() - std::min<size_t>(program.lines.size(), 4), program.lines.end());
    ASSERT_EQ(end.size(), 4u);
    EXPECT_EQ(end[0], "release ok");
    EXPECT_EQ(end[1], "close");
    EXPECT_EQ(end[3], "exit 0");
}

// ppdev's requests against drivers/char/ppdev.c and parport_pc, one table: the expected values
// are the kernel's.
namespace {

struct Requests {
    const char* name;
    Lines steps;     // after the open
    std::string out; // the probe's lines for them
    Lines lines;     // the trace after the open, up to the end
};

void PrintTo(const Requests& r, std::ostream* os) { *os << r.name; }

class Ppdev : public ::testing::TestWithParam<Requests> {};

TEST_P(Ppdev, AnswersAsTheKernel)
{
    const Requests& r = GetParam();
    Lines steps = {"open=/dev/parport0"};
    steps.insert(steps.end(), r.steps.begin(), r.steps.end());
    const Traced traced = probe_device({}, steps);
    EXPECT_EQ(traced.run.out, "open ok\n" + r.out + "after\n") << traced.run.err;
    Lines lines = {"open /dev/parport0 ok"};
    lines.insert(lines.end(), r.lines.begin(), r.lines.end());
    lines.push_back("exit 0");
    EXPECT_EQ(traced.lines, lines);
}

// The control register starts as parport_pc leaves it, 0x0c (nInit high, nSelectIn low).
INSTANTIATE_TEST_SUITE_P(
    Linux, Ppdev,
    ::testing::Values(
        // Everything but the mode, the flags and PPEXCL needs the claim: EINVAL, the port untouched.
        Requests{"BeforeTheClaimNothingIsTouched",
                 {"negot=0x10", "wcontrol=0x05", "fcontrol=0x0f05", "datadir=1", "rcontrol", "wdata=0xf0",
                  "settime64", "wstatus=0", "setmode=0x10", "getmode", "claim", "rcontrol", "setmode=0x100"},
                 "negot EINVAL\nwcontrol EINVAL\nfcontrol EINVAL\ndatadir EINVAL\nrcontrol EINVAL\nwdata EINVAL\n"
                 "settime64 EINVAL\nwstatus EINVAL\nsetmode ok\ngetmode 0x10\nclaim ok\nrcontrol 0c\nsetmode ok\n",
                 {"ioctl PPNEGOT EINVAL", "ioctl PPWCONTROL EINVAL", "ioctl PPFCONTROL EINVAL", "ioctl PPDATADIR EINVAL",
                  "ioctl PPRCONTROL EINVAL", "ioctl PPWDATA EINVAL", "ioctl PPSETTIME EINVAL", "ioctl 0x40017082 EINVAL",
                  "ioctl PPSETMODE ok", "ioctl PPGETMODE ok", "claim ok", "in 0x37a 0x0c", "ioctl PPSETMODE ok"}},
        // ppdev's default: a request of its type that it does not know is EINVAL, claimed too.
        Requests{"AnUnknownRequestClaimed",
                 {"claim", "unknown", "wstatus=0"},
                 "claim ok\nunknown EINVAL\nwstatus EINVAL\n",
                 {"claim ok", "ioctl 0x709f EINVAL", "ioctl 0x40017082 EINVAL"}},
        // Any value but 0 is data_reverse; PPRCONTROL shows the four control lines only.
        Requests{"AnyNonZeroDirectionIsInput",
                 {"claim", "wdata=0xf0", "datadir=2", "rdata", "rcontrol", "datadir=0", "rdata", "datadir=-1", "rdata",
                  "datadir=0x100", "rdata"},
                 "claim ok\nwdata ok\ndatadir ok\nrdata ff\nrcontrol 0c\ndatadir ok\nrdata f0\ndatadir ok\nrdata ff\n"
                 "datadir ok\nrdata ff\n",
                 {"claim ok", "out 0x378 0xf0", "out 0x37a 0x2c", "in 0x378 0xff", "in 0x37a 0x0c", "out 0x37a 0x0c",
                  "in 0x378 0xf0", "out 0x37a 0x2c", "in 0x378 0xff", "out 0x37a 0x2c", "in 0x378 0xff"}},
        // (ctr & ~mask) ^ value: a value bit outside the mask toggles its line, a mask bit with
        // no value lets its line go; the direction bit is data_reverse or data_forward.
        Requests{"FrobbingTogglesAndLetsGo",
                 {"claim", "fcontrol=0x0001", "fcontrol=0x0001", "fcontrol=0x0c00", "fcontrol=0x0103", "rcontrol",
                  "wdata=0x0f", "fcontrol=0x2020", "rdata", "rcontrol", "fcontrol=0x2000", "rdata"},
                 "claim ok\nfcontrol ok\nfcontrol ok\nfcontrol ok\nfcontrol ok\nrcontrol 03\nwdata ok\nfcontrol ok\n"
                 "rdata ff\nrcontrol 03\nfcontrol ok\nrdata 0f\n",
                 {"claim ok", "out 0x37a 0x0d", "out 0x37a 0x0c", "out 0x37a 0x00", "out 0x37a 0x03", "in 0x37a 0x03",
                  "out 0x378 0x0f", "out 0x37a 0x23", "out 0x37a 0x23", "in 0x378 0xff", "in 0x37a 0x03",
                  "out 0x37a 0x03", "out 0x37a 0x03", "in 0x378 0x0f"}},
        // parport_ieee1284_terminate from ECP's forward idle phase: events 22, 25 and 29, nAutoFd
        // released at the end.
        Requests{"FromEcpBackToCompatibility",
                 {"claim", "setmode=0x10", "negot=0x100", "rcontrol", "getmode"},
                 "claim ok\nsetmode ok\nnegot ok\nrcontrol 0c\ngetmode 0x100\n",
                 {"claim ok", "ioctl PPSETMODE ok", "out 0x37a 0x0c", "out 0x37a 0x0e", "out 0x37a 0x0c",
                  "ioctl PPNEGOT ok", "in 0x37a 0x0c", "ioctl PPGETMODE ok"}},
        // The kernel closes the device without a close: its number then another file's, or none.
        Requests{"ForgottenAtCloseRange",
                 {"claim", "rstatus", "close-range", "rstatus", "pipe", "rstatus"},
                 "claim ok\nrstatus 80\nclose-range ok\nrstatus EBADF\npipe ok\nrstatus ENOTTY\n",
                 {"claim ok", "in 0x379 0x80", "ioctl PPRSTATUS EBADF", "ioctl PPRSTATUS ENOTTY"}},
        Requests{"ForgottenAtExecveat",
                 {"claim", "execveat", "claim", "open=/dev/null", "claim"},
                 "claim ok\nexecveat\nclaim EBADF\nopen ok\nclaim ENOTTY\n",
                 {"claim ok", "claim EBADF", "claim ENOTTY"}},
        Requests{"ForgottenAtExecOnceCloseOnExec",
                 {"open-inherited=/dev/parport0", "claim", "close-range-cloexec", "exec", "claim"},
                 "open-inherited ok\nclaim ok\nclose-range-cloexec ok\nexec\nclaim EBADF\n",
                 {"open /dev/parport0 ok", "claim ok", "claim EBADF"}},
        // The device is registered at its first claim and stays so until it is closed: PPEXCL is
        // too late after a release, unless it was asked before. (Both opens at once, the first's
        // registration would refuse the second's exclusive claim.)
        Requests{"ExclusiveOnlyBeforeTheFirstClaim",
                 {"claim", "release", "excl", "close", "open=/dev/parport0", "excl", "claim", "release", "excl"},
                 "claim ok\nrelease ok\nexcl EINVAL\nclose ok\nopen ok\nexcl ok\nclaim ok\nrelease ok\nexcl ok\n",
                 {"claim ok", "release ok", "ioctl PPEXCL EINVAL", "close", "open /dev/parport0 ok", "ioctl PPEXCL ok",
                  "claim ok", "release ok", "ioctl PPEXCL ok"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A request of another type than ppdev's goes to the kernel, which answers it for the file; one
// of ppdev's on a file that is not the device is the kernel's ENOTTY.
TEST(PpdevOtherFiles, OtherRequestsAreTheKernelsToAnswer)
{
    // Root's program reads only what nobody may: the probe's file from a folder open to all.
    const std::string file = runner::reachable(PROBE, {"nobody", 65534, 65534});
    struct stat probe_file;
    ASSERT_EQ(stat(file.c_str(), &probe_file), 0);
    const Traced traced = probe_device({}, {"open-read=" + file, "fionread", "claim", "wdata=0xf0"});
    EXPECT_EQ(traced.run.out, "open-read ok\nfionread " + std::to_string(probe_file.st_size) +
                                  "\nclaim ENOTTY\nwdata ENOTTY\nafter\n")
        << traced.run.err;
    EXPECT_EQ(traced.lines, (Lines{"claim ENOTTY", "ioctl PPWDATA ENOTTY", "exit 0"}));
}

// What the simulated port cannot do stops the run, known by the request's number whatever the
// size of its argument, claimed or not where ppdev answers it either way.
TEST(PpdevNotEmulated, StopsTheRunWithWhy)
{
    const struct {
        Lines steps; // after the open
        const char* name;
    } cases[] = {
        {{"claim", "settime32"}, "PPSETTIME"}, {{"claim", "settime64"}, "PPSETTIME"},
        {{"claim", "gettime32"}, "PPGETTIME"}, {{"claim", "gettime64"}, "PPGETTIME"},
        {{"claim", "clrirq"}, "PPCLRIRQ"},     {{"setphase=1"}, "PPSETPHASE"},
        {{"getphase"}, "PPGETPHASE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps.back());
        Lines steps = {"open=/dev/parport0"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        const Traced traced = probe_device({}, steps);
        EXPECT_EQ(traced.run.status, 125);
        EXPECT_NE(traced.run.err.find(std::string("eurochip-sim: ") + c.name + " on the parallel port device: not "
                                                                            "emulated"),
                  std::string::npos)
            << traced.run.err;
    }
}

} // namespace
