// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/loop/foreground.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace sim {

Foreground hold_foreground()
{
    Foreground foreground;
    for (int fd : {STDERR_FILENO, STDIN_FILENO, STDOUT_FILENO}) {
        const pid_t group = tcgetpgrp(fd); // only the controlling terminal has one to give
        if (group < 0)
            continue;
        foreground = Foreground{fd, group == getpgrp()};
        break;
    }
    if (foreground.had) {
        // A write from a process group the terminal no longer has in its foreground then goes
        // through, even with TOSTOP, rather than stop the simulator or, its group orphaned,
        // fail; and so does the simulator's tcsetpgrp.
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &ttou, nullptr);
    }
    return foreground;
}

void take_foreground_back(const Foreground& foreground)
{
    if (foreground.had && tcgetpgrp(foreground.terminal) != getpgrp())
        (void)tcsetpgrp(foreground.terminal, getpgrp());
}

} // namespace sim
