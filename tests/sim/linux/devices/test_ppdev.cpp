// SPDX-License-Identifier: GPL-2.0-or-later
// ppdev's requests on the simulated device, each answered as drivers/char/ppdev.c and
// parport_pc answer it on this port: the expected values are the kernel's.
#include "runner.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The probe's steps on the device under the simulator; the trace without its write lines.
runner::Traced probe(const Lines& steps)
{
    Lines args = {PROBE, "do"};
    args.insert(args.end(), steps.begin(), steps.end());
    runner::Traced traced = runner::run_traced(args);
    std::erase_if(traced.lines, [](const std::string& line) { return line.starts_with("write "); });
    return traced;
}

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
    const runner::Traced traced = probe(steps);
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
    struct stat probe_file;
    ASSERT_EQ(stat(PROBE, &probe_file), 0);
    const runner::Traced traced = probe({"open-read=" PROBE, "fionread", "claim", "wdata=0xf0"});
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
        const runner::Traced traced = probe(steps);
        EXPECT_EQ(traced.run.status, 125);
        EXPECT_NE(traced.run.err.find(std::string("eurochip-sim: ") + c.name + " on the parallel port device: not "
                                                                            "emulated"),
                  std::string::npos)
            << traced.run.err;
    }
}

} // namespace
