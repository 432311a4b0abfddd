// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/loop/termination.h"

#include "linux/loop/pidfd.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace sim {

namespace {

volatile sig_atomic_t program_pidfd = -1;
volatile sig_atomic_t init_pidfd = -1; // the namespaces' init: its end is theirs

// A termination signal came (SIGINT, SIGQUIT, SIGTERM, SIGHUP): from the terminal, which gave
// it to the program too, or sent to the simulator, which passes it on and ends the run within
// a second whatever the program or the output does.
volatile sig_atomic_t interrupted;
volatile sig_atomic_t terminating;
std::atomic<std::chrono::steady_clock::rep> interrupted_at; // when, on the steady clock
constexpr auto kEndWithin = std::chrono::seconds(1);

void on_termination(int sig, siginfo_t* info, void*)
{
    if (!interrupted)
        interrupted_at = std::chrono::steady_clock::now().time_since_epoch().count();
    interrupted = sig;
    if (info->si_code == SI_KERNEL) // the terminal's, the program's as well
        return;
    // A request to the tool goes to the program, which then ends in its own way.
    if (program_pidfd >= 0)
        pidfd_send_signal(program_pidfd, sig, nullptr, 0);
    if (!terminating) {
        terminating = sig;
        alarm(unsigned(std::chrono::seconds(kEndWithin).count()));
    }
}

// A second after a termination request, whatever holds the run up: the program's namespaces
// end with their init, and the simulator by the signal's status.
void on_deadline(int)
{
    if (init_pidfd >= 0)
        pidfd_send_signal(init_pidfd, SIGKILL, nullptr, 0);
    _exit(128 + terminating);
}

void install_handlers()
{
    // Not restarted: the tracer's wait returns, to let go of what it holds.
    struct sigaction action = {};
    action.sa_sigaction = on_termination;
    action.sa_flags = SA_SIGINFO;
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
    action = {};
    action.sa_handler = on_deadline;
    sigaction(SIGALRM, &action, nullptr);
}

} // namespace

void guard_termination(int init)
{
    init_pidfd = init;
    install_handlers();
}

void pass_termination_to(int program)
{
    program_pidfd = program;
}

int termination_signal()
{
    return interrupted;
}

bool output_deadline(std::chrono::steady_clock::time_point* end)
{
    if (!interrupted)
        return false;
    *end = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(interrupted_at.load())) +
           kEndWithin - std::chrono::milliseconds(200);
    return true;
}

void forget_termination_targets()
{
    program_pidfd = -1;
    init_pidfd = -1;
}

} // namespace sim
