// SPDX-License-Identifier: GPL-2.0-or-later
// How eurochip-sim runs its two kinds of program: a Linux program in the simulator itself,
// which never loads the CPU emulator; a DOS program through eurochip-sim-dos, found from the
// simulator's own place (the installed layout: see tests/package).
#include "runner.h"
#include "program.h"

#include <filesystem>

TEST(Backend, ALinuxProgramNeverLoadsTheCpuEmulator)
{
    // The dynamic loader names each library it loads, in the simulator and in the program.
    const runner::Result run = runner::run({"/usr/bin/env", "LD_DEBUG=files", simulator(), "/bin/true"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("file=libc.so"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("libunicorn"), std::string::npos) << run.err;
}

TEST(Backend, ADosProgramWithoutItsBackendIsAToolError)
{
    runner::TempDir dir;
    const std::string alone = dir.path + "/eurochip-sim";
    std::filesystem::copy_file(simulator(), alone);
    std::filesystem::permissions(alone, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    const runner::Result run = runner::run({alone, dir.file("PROG.COM", "\xc3")});
    EXPECT_EQ(run.status, 125);
    EXPECT_EQ(run.err, "eurochip-sim: no DOS backend: eurochip-sim-dos is neither beside eurochip-sim in " +
                           dir.path + "/ nor at " + dir.path +
                           "/../libexec/eurochip/eurochip-sim-dos (Debian's package eurochip-sim-dos installs it; a "
                           "build makes it only where Unicorn is installed)\n");
    EXPECT_EQ(run.out, "");
}
