// SPDX-License-Identifier: GPL-2.0-or-later
// The wait status decoded: the one place that looks at its bits.
#include "linux/loop/event.h"
#include "linux/loop/program.h"

#include <csignal>
#include <sys/wait.h>

namespace sim {

namespace {

EventKind ptrace_event(int event)
{
    switch (event) {
    case PTRACE_EVENT_SECCOMP:
        return EventKind::SeccompStop;
    case PTRACE_EVENT_EXEC:
        return EventKind::Exec;
    case PTRACE_EVENT_CLONE:
    case PTRACE_EVENT_FORK:
    case PTRACE_EVENT_VFORK:
        return EventKind::NewProcess;
    default:
        return EventKind::OtherEvent;
    }
}

} // namespace

Event decode_wait(pid_t pid, int wstatus)
{
    if (WIFEXITED(wstatus))
        return Event{EventKind::Exited, pid, WEXITSTATUS(wstatus)};
    if (WIFSIGNALED(wstatus))
        return Event{EventKind::Killed, pid, WTERMSIG(wstatus)};
    if (!WIFSTOPPED(wstatus))
        return Event{EventKind::Other, pid};
    const int sig = WSTOPSIG(wstatus);
    if (const int event = wstatus >> 16) {
        Event decoded{ptrace_event(event), pid, 0, sig};
        unsigned long child = 0;
        if (decoded.kind == EventKind::NewProcess && event_message(pid, &child) == Result::Done)
            decoded.code = int(child);
        return decoded;
    }
    if (sig == (SIGTRAP | 0x80))
        return Event{EventKind::SyscallStop, pid, 0, sig};
    siginfo_t info;
    // No siginfo: a group-stop, or the tracee gone meanwhile.
    if (signal_info(pid, &info) != Result::Done)
        return Event{EventKind::GroupStop, pid, 0, sig};
    if (sig == SIGSEGV && info.si_code == SI_KERNEL)
        return Event{EventKind::PortFault, pid, sig, sig};
    return Event{EventKind::Signal, pid, sig, sig};
}

} // namespace sim
