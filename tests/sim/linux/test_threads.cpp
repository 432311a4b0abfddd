// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's own threads, the output's relay and a FIFO's waiter, where the program has
// used up what its user may have (RLIMIT_NPROC).
#include "runner.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A program that makes threads until its user may have no more, then writes a line, or opens a
// FIFO: the relay was the simulator's before the program ran, and a FIFO's waiter that cannot
// be had ends the run with the simulator's own status, its summary saying the card is powered.
// Never an abort.
TEST(Threads, AProgramThatUsesUpItsUsersThreadsNeverEndsTheSimulator)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: cannot run the simulator as a user of its own";
    for (const char* tool : {"/usr/bin/prlimit", "/usr/bin/setpriv"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " (util-linux) not found";
    // A user no process has, whose count is then the run's alone.
    const uid_t id = 100000 + uid_t(getpid() % 100000);
    const runner::User user{"a user of its own", id, id};
    runner::TempDir dir;
    chmod(dir.path.c_str(), 0755);
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    chmod(fifo.c_str(), 0666);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string said;
    } cases[] = {
        {"a line", {}, 0, "threads made\nafter\n", ""},
        {"a FIFO", {fifo}, 125, "threads made\n", "cannot start a thread to wait for the other end of a FIFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"/usr/bin/prlimit", "--nproc=32", "/usr/bin/setpriv",
                                         "--reuid=" + std::to_string(id), "--regid=" + std::to_string(id),
                                         "--clear-groups", "--", runner::reachable(EUROCHIP_SIM, user),
                                         runner::reachable(PROBE, user), "exhaust"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const runner::Result run = runner::run(argv);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("eurochip-sim: 1 port access, 0 clock pulses, 0 bits presented, card left powered\n"),
                  std::string::npos)
            << run.err;
    }
}

} // namespace
