// SPDX-License-Identifier: GPL-2.0-or-later
// A tracee's change of state, as waitpid reported it, told apart once.
#pragma once

#include <sys/types.h>

namespace sim {

enum class EventKind {
    Exited,      // code: its exit status
    Killed,      // code: the signal that ended it
    SeccompStop, // the filter's SECCOMP_RET_TRACE
    SyscallStop, // a traced call's entry or exit (PTRACE_SYSCALL)
    Exec,
    NewProcess,  // clone, fork or vfork: code is the new one's pid, 0 when unknown
    OtherEvent,  // a ptrace event the tracer does not follow
    PortFault,   // SIGSEGV sent by the kernel: perhaps a port instruction
    Signal,      // code: the signal about to reach it
    GroupStop,   // a stop of its thread group, no signal to deliver
    Other,       // nothing the tracer acts on
};

struct Event {
    EventKind kind;
    pid_t pid;
    int code = 0;
    int stop_signal = 0; // the stop's signal as waitpid gave it (WSTOPSIG)
};

// What wstatus says of pid. The stop's details the status lacks are asked of the stopped
// tracee (its siginfo, the new process's pid).
Event decode_wait(pid_t pid, int wstatus);

inline bool is_end(const Event& event)
{
    return event.kind == EventKind::Exited || event.kind == EventKind::Killed;
}

} // namespace sim
