// SPDX-License-Identifier: GPL-2.0-or-later
// The program's process before it runs: no capability, its own filter harmless, nothing typed
// into the terminal; and the simulator's own CAP_SYS_RAWIO given up.
#include "program.h"
#include "runner.h"
#include "tool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>
#include <gtest/gtest.h>

TEST(Privileges, NoCapabilityForTheProgramNoRawIoForTheSimulator)
{
    const runner::Result run = simulate({PROBE, "status"});
    ASSERT_EQ(run.status, 0) << run.err;
    const unsigned long long raw_io = 1ull << kCapSysRawio;
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(capability_set(run.out, set), 0u) << set;
    EXPECT_TRUE(contains(run.out, "NoNewPrivs:\t1")) << run.out;
    for (const char* set : {"parent CapPrm", "parent CapEff"})
        EXPECT_EQ(capability_set(run.out, set) & raw_io, 0u) << set;
    // Attaching to the simulator would give the program whatever the simulator holds.
    EXPECT_TRUE(contains(run.out, "seize EPERM")) << run.out;
    // Its own user namespace, its ids the simulator's user's; root's nobody's outside, whose
    // writes of kernel settings the kernel then refuses.
    const unsigned uid = geteuid();
    EXPECT_TRUE(contains(run.out, uid == 0 ? "uid_map 0 65534 1\n"
                                           : "uid_map " + std::to_string(uid) + " " + std::to_string(uid) + " 1\n"))
        << run.out;
}

// The bounding sets can only be lowered with CAP_SETPCAP, which root has.
TEST(Privileges, AsRootTheBoundingSetsToo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: the program run as root, and the bounding sets, are not tested";
    const runner::Result run = simulate({PROBE, "status"});
    ASSERT_EQ(run.status, 0) << run.err;
    const unsigned long long raw_io = 1ull << kCapSysRawio;
    EXPECT_EQ(capability_set(run.out, "CapBnd"), 0u);
    EXPECT_EQ(capability_set(run.out, "parent CapBnd") & raw_io, 0u);
}

// Started with CAP_SYS_RAWIO inheritable, the simulator gives that up as well.
TEST(Privileges, AnInheritableRawIoIsGivenUpToo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: cannot start the simulator with an inheritable set";
    const char* const setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0)
        GTEST_SKIP() << setpriv << " (util-linux) not found: a start with an inheritable set is not tested";
    const unsigned long long raw_io = 1ull << kCapSysRawio;
    const runner::Result inheriting = runner::run({setpriv, "--inh-caps=+sys_rawio", simulator(), PROBE, "status"});
    ASSERT_EQ(inheriting.status, 0) << inheriting.err;
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(capability_set(inheriting.out, set), 0u) << set;
    for (const char* set : {"parent CapInh", "parent CapPrm", "parent CapEff", "parent CapBnd"})
        EXPECT_EQ(capability_set(inheriting.out, set) & raw_io, 0u) << set;
}

// A file with capabilities of its own, as setcap gives them, never runs with them: root's
// program, nobody outside its namespace, runs it without them, as the kernel does an ordinary
// user's. (In a chroot, where root's program has no namespace, the kernel refuses it:
// WallInAChroot.)
TEST(Privileges, AProgramWithFileCapabilitiesRunsWithoutThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: cannot give a file capabilities";
    runner::TempDir dir;
    const std::string copy = dir.path + "/probe";
    std::filesystem::copy_file(PROBE, copy);
    chmod(copy.c_str(), 0755);
    vfs_cap_data caps = {};
    caps.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    caps.data[0].permitted = 1u << kCapSysRawio;
    if (setxattr(copy.c_str(), "security.capability", &caps, XATTR_CAPS_SZ_2, 0) != 0)
        GTEST_SKIP() << "no file capabilities on " << dir.path << ": " << strerror(errno);
    const runner::Result run = simulate({copy, "status"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* set : {"CapPrm", "CapEff"})
        EXPECT_EQ(capability_set(run.out, set), 0u) << set;
}

// A filter of the program's own may stop at any call with any data: calls are told apart by
// number, and a stop of no call the simulator follows ends the run.
TEST(Privileges, AFilterOfTheProgramsOwnChangesNothing)
{
    const Traced refused = runner::run_traced({"--refuse-port", PROBE, "own-filter", "ioperm"});
    EXPECT_EQ(refused.run.out, "ioperm EPERM\nafter\n") << refused.run.err;
    EXPECT_EQ(refused.lines.at(0), "ioperm 0x378 2 1 EPERM");
    // Without capabilities the kernel would refuse it too: only the simulator says yes.
    EXPECT_EQ(simulate({PROBE, "own-filter", "ioperm"}).out, "ioperm ok\nafter\n");

    // Its other ioctls are still the kernel's.
    EXPECT_EQ(simulate({PROBE, "own-filter", "ioctl"}).out, "ioctl ok\nafter\n");

    const runner::Result unknown = simulate({PROBE, "own-filter", "getppid"});
    EXPECT_EQ(unknown.status, 125);
    EXPECT_TRUE(contains(unknown.err, "which the simulator does not follow")) << unknown.err;
    EXPECT_EQ(unknown.out, "");

    const runner::Result x32 = simulate({PROBE, "x32"});
    EXPECT_EQ(x32.status, 125);
    EXPECT_TRUE(contains(x32.err, "of a foreign ABI")) << x32.err;

    // A listener of its own could let a call go on to the kernel, and io_uring has calls of
    // its own.
    EXPECT_EQ(simulate({PROBE, "bypass"}).out, "listener EPERM\nlistener EPERM\nio_uring ENOSYS\nafter\n");
}

// Characters pushed into the terminal would be read by the shell after the simulator ends.
TEST(Privileges, NothingIsTypedIntoTheTerminal)
{
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw); // each character readable at once
    runner::TempDir dir;
    const std::string out = dir.path + "/out";
    const pid_t pid = fork();
    if (pid == 0) {
        // The terminal is the program's controlling one, where TIOCSTI works.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        dup2(file, 2);
        execl(simulator().c_str(), simulator().c_str(), PROBE, "type", nullptr);
        _exit(127);
    }
    int wstatus;
    waitpid(pid, &wstatus, 0);
    EXPECT_EQ(runner::read_file(out), "TIOCSTI EPERM\nTIOCLINUX EPERM\nafter\n");
    pollfd input = {slave, POLLIN, 0};
    EXPECT_EQ(poll(&input, 1, 0), 0) << "something arrived on the terminal's input";
    close(slave);
    close(master);
}
