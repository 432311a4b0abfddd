// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's foreground, which the program may take from the simulator: its writes neither
// stop the simulator nor fail, and the simulator takes the foreground back.
#include "runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// How the simulator's run on a terminal ended.
struct OnTerminal {
    int status = -1;
    bool stopped = false;  // it stopped, and was killed
    std::string shown;     // what reached the terminal
    bool given_back = false; // the terminal's foreground its group again once it ended
};

[[noreturn]] void exec(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    setenv("LC_ALL", "C", 1);
    execv(args[0], args.data());
    _exit(127);
}

// argv on a terminal of its own, the controlling terminal of a session: as the session's leader
// (as under script), or in the foreground group of a shell that is the leader and waits for it
// as job control does, taking its stop.
OnTerminal on_terminal(const std::vector<std::string>& argv, bool leader)
{
    OnTerminal result;
    int master, slave, report[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(report) != 0)
        return result;
    const pid_t session = fork();
    if (session == 0) {
        close(master);
        close(report[0]);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; fd++)
            dup2(slave, fd);
        close(slave);
        if (leader)
            exec(argv);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            sigset_t ttou, before;
            sigemptyset(&ttou);
            sigaddset(&ttou, SIGTTOU);
            sigprocmask(SIG_BLOCK, &ttou, &before);
            tcsetpgrp(0, getpid());
            sigprocmask(SIG_SETMASK, &before, nullptr);
            exec(argv);
        }
        setpgid(job, job);
        int wstatus = 0;
        waitpid(job, &wstatus, WUNTRACED);
        const bool stopped = WIFSTOPPED(wstatus);
        if (stopped) {
            kill(job, SIGKILL);
            waitpid(job, &wstatus, 0);
        }
        const int words[3] = {stopped, WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, tcgetpgrp(0) == job};
        (void)!write(report[1], words, sizeof words);
        _exit(0);
    }
    close(slave);
    close(report[1]);
    // Read as it comes, till every writer is gone (EIO).
    for (char chunk[1024];;) {
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0)
            result.shown.append(chunk, size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    int wstatus = 0;
    while (waitpid(session, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (leader)
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    int words[3] = {0, -1, 0};
    if (!leader && read(report[0], words, sizeof words) == ssize_t(sizeof words)) {
        result.stopped = words[0];
        result.status = words[1];
        result.given_back = words[2];
    }
    close(master);
    close(report[0]);
    return result;
}

TEST(Foreground, AProgramThatTakesTheTerminalNeitherStopsNorSilencesTheSimulator)
{
    const std::vector<std::string> argv = {EUROCHIP_SIM, PROBE, "take-terminal"};
    for (bool leader : {false, true}) {
        SCOPED_TRACE(leader ? "the session's leader, its group orphaned" : "a job of the session's leader");
        const OnTerminal run = on_terminal(argv, leader);
        EXPECT_FALSE(run.stopped) << run.shown;
        EXPECT_EQ(run.status, 0) << run.shown;
        for (const char* line : {"group ok\r\n", "foreground ok\r\n", "tostop ok\r\n", "after\r\n",
                                 "eurochip-sim: 1 port access, 0 clock pulses, 0 bits presented, card left powered\r\n"})
            EXPECT_NE(run.shown.find(line), std::string::npos) << line << " in:\n" << run.shown;
        EXPECT_TRUE(leader || run.given_back) << "the terminal's foreground is still the program's group";
    }
}

} // namespace
