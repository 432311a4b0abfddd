// SPDX-License-Identifier: GPL-2.0-or-later
// The Linux signal layer: a termination signal switches the card off, an ignored one stays
// ignored and is never caught.
#include "expected.h"
#include "in_child.h"
#include "plateforme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace fake;

// Every action set through sigaction, in order, as it goes to the C library (the test is
// linked with --wrap=sigaction).
static std::vector<std::pair<int, void (*)(int)>> actionsSet;

extern "C" int __real_sigaction(int sig, const struct sigaction* action, struct sigaction* before);

extern "C" int __wrap_sigaction(int sig, const struct sigaction* action, struct sigaction* before)
{
    if (action)
        actionsSet.push_back({sig, action->sa_handler});
    return __real_sigaction(sig, action, before);
}

namespace {

class LinuxSignal : public testing::TestWithParam<int> {};

TEST_P(LinuxSignal, SwitchesTheCardOffThenEndsByTheSignal)
{
    Settings r;
    r.signal = GetParam();
    r.signalAfter = 300;
    Result result = Execute(Output::File, r);
    ASSERT_TRUE(WIFSIGNALED(result.status)) << result.errors;
    EXPECT_EQ(WTERMSIG(result.status), GetParam());
    auto a = Accesses(result);
    ASSERT_EQ(a.size(), 301u);
    EXPECT_EQ(a.back(), kCardOff);
}

INSTANTIATE_TEST_SUITE_P(Four, LinuxSignal, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(LinuxSignal, ASignalIgnoredAtTheStartStaysSo)
{
    Settings r;
    r.signal = SIGHUP;
    r.signalAfter = 300;
    Result result = Execute(Output::File, r, {SIGHUP});
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(Accesses(result), expected::Trace(expected::Alternating(), Settings{}.otherBits));
}

std::string ActionName(void (*action)(int))
{
    return action == SIG_IGN ? "ignore" : action == SIG_DFL ? "default" : "switch-off";
}

const std::vector<int> kShown = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

// In a child process whose start ignores these signals: every action ProtegerCarte sets for the
// signals shown, then where each of them stands.
std::string ActionsOfProtegerCarte(const std::vector<int>& ignores)
{
    int pipeFds[2];
    if (pipe(pipeFds))
        ADD_FAILURE() << "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
            signal(sig, SIG_DFL);
        for (int sig : ignores)
            signal(sig, SIG_IGN);
        actionsSet.clear();
        ProtegerCarte(0x378);
        std::string text = "set:";
        for (auto [sig, action] : actionsSet)
            if (std::count(kShown.begin(), kShown.end(), sig))
                text += std::string(" ") + sigabbrev_np(sig) + "=" + ActionName(action);
        text += " / then:";
        for (int sig : kShown) {
            struct sigaction a;
            __real_sigaction(sig, nullptr, &a);
            text += std::string(" ") + sigabbrev_np(sig) + "=" + ActionName(a.sa_handler);
        }
        _exit(write(pipeFds[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text = ReadAll(pipeFds[0]);
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// An ignored signal must never be caught, not even between two calls: under nohup a SIGHUP
// there would end the program with the card powered.
TEST(LinuxSignal, AnIgnoredSignalIsNeverCaught)
{
    EXPECT_EQ(ActionsOfProtegerCarte({}),
              "set: INT=switch-off TERM=switch-off HUP=switch-off QUIT=switch-off TSTP=switch-off TTIN=switch-off TTOU=switch-off / then: "
              "INT=switch-off TERM=switch-off HUP=switch-off QUIT=switch-off TSTP=switch-off TTIN=switch-off TTOU=switch-off");
    EXPECT_EQ(ActionsOfProtegerCarte({SIGHUP, SIGTTOU}),
              "set: INT=switch-off TERM=switch-off QUIT=switch-off TSTP=switch-off TTIN=switch-off / then: INT=switch-off TERM=switch-off "
              "HUP=ignore QUIT=switch-off TSTP=switch-off TTIN=switch-off TTOU=ignore");
    // A background job of a non-interactive shell.
    EXPECT_EQ(ActionsOfProtegerCarte({SIGINT, SIGQUIT}),
              "set: TERM=switch-off HUP=switch-off TSTP=switch-off TTIN=switch-off TTOU=switch-off / then: INT=ignore TERM=switch-off "
              "HUP=switch-off QUIT=ignore TSTP=switch-off TTIN=switch-off TTOU=switch-off");
}

} // namespace
