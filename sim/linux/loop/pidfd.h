// SPDX-License-Identifier: GPL-2.0-or-later
// pidfds by their numbers: glibc 2.36's <sys/pidfd.h> lacks C++ linkage.
#pragma once

#include <csignal>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace sim {

inline int pidfd_open(pid_t pid, unsigned flags)
{
    return int(syscall(SYS_pidfd_open, pid, flags));
}

// Async-signal-safe: the termination handlers send by it.
inline int pidfd_send_signal(int pidfd, int sig, siginfo_t* info, unsigned flags)
{
    return int(syscall(SYS_pidfd_send_signal, pidfd, sig, info, flags));
}

} // namespace sim
