// SPDX-License-Identifier: GPL-2.0-or-later
// Which paths of a traced program lead to a parallel port or printer device, real or of the
// simulated PC.
#pragma once

#include "linux/fd.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace sim {

enum class Device {
    None,      // anything else: the kernel's to open
    Port0,     // /dev/parport0, or a real node of ppdev's minor 0: the simulated port
    GpioChip,  // the simulated GPIO chip's placeholder, by whatever path it was reached
    OtherPort, // another parallel port device: the simulated PC has none
    Printer,   // a printer device (lp): the simulated PC has none
    // Under /proc/sys/dev/parport, the simulated PC's own:
    BaseAddr,  // parport0/base-addr
    Active,    // parport0/devices/active
    OtherProc, // anything else there: no such file
};

// Whether a path may name a parallel port, a printer or a file of /proc/sys/dev/parport: only
// such a path is worth the look at the program's /proc that classify_path takes, any other is
// None at once.
bool may_name_device(const char* path);
// path as the tracee gave it, from dirfd (AT_FDCWD: its working directory), by its name
// alone: a parallel port or printer in the simulated PC's /dev, whatever stands there (the
// simulated port's node is a placeholder), or a file of its /proc/sys/dev/parport. None for
// any other path, which the node it leads to tells (classify_node).
Device classify_path(pid_t, long dirfd, const char* path);

// A node that exists: None, or the real device it is.
Device classify_node(const struct stat&);

// The directory a path of the tracee starts from, seen from the simulator: its root (absolute),
// its cwd (AT_FDCWD) or the dirfd. None, errno set, when it cannot be had (EBADF, ENOTDIR ...).
Fd start_directory(pid_t, long dirfd, bool absolute);

bool same_node(const struct stat&, const struct stat&);

} // namespace sim
