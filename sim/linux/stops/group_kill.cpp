// SPDX-License-Identifier: GPL-2.0-or-later
// kill(0, sig): the program shares the simulator's process group (the terminal's signals
// reach it), so a signal to its own group is sent by the simulator to the program's processes
// of that group alone (more in doc/internals.md).
#include "linux/loop/pidfd.h"
#include "linux/loop/tracer.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace sim {

Result on_group_kill(Tracer& tracer, const Notice& notice)
{
    const int sig = int(notice.args[1]);
    const pid_t group = getpgrp();
    // A group of the program's own, made inside its namespaces: none but its processes can
    // join it, and the simulator's can never be joined from there. The kernel's to signal.
    const pid_t callers = getpgid(notice.pid);
    if (!still_waiting(tracer, notice))
        return Result::Gone;
    if (callers != group)
        return reply_continue(tracer, notice);
    if (sig < 0 || sig >= NSIG)
        return reply(tracer, notice, -EINVAL);
    bool sent = false;
    int error = ESRCH;
    for (const Tracee& process : tracer.tracees) {
        // Each process once, by its leader; never the namespace's init, which the kernel's
        // kill(0) from inside would not reach either.
        if (process.pid != process.tgid || process.pid == tracer.init || process.pidfd < 0 ||
            getpgid(process.pid) != group)
            continue;
        if (pidfd_send_signal(process.pidfd, sig, nullptr, 0) == 0)
            sent = true;
        else if (errno != ESRCH)
            error = errno;
    }
    return reply(tracer, notice, sent ? 0 : -error);
}

} // namespace sim
