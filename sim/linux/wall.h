// SPDX-License-Identifier: GPL-2.0-or-later
// The kernel's own wall around a Linux program: namespaces of its own where no device node
// can be opened but a few harmless ones, whatever path leads to it and whoever asks.
#pragma once

#include "linux/child.h"

#include <sys/types.h>

namespace sim {

// Forks the program's first process into a mount and a pid namespace of its own, inside a
// user namespace of its own where the simulator lacks CAP_SYS_ADMIN: as fork, -1 with errno
// when the kernel refuses.
pid_t fork_walled();

// True when an errno of fork_walled says the kernel refuses the namespaces themselves.
bool wall_refused(int error);

// "making a fresh /dev": a failed step, in words.
const char* wall_step_name(WallStep);

// What to do where the kernel refuses them: in general, and in a chroot.
extern const char kWallRemedy[];
extern const char kChrootRemedy[];

// Whether this process runs in a chroot, where the kernel gives no user namespace to anyone
// but root whatever its settings.
bool chrooted();

// In that first process, once traced: builds the wall (every mount nodev, a fresh /dev with
// the placeholder /dev/parport0, a fresh /proc), then forks the process that runs the program
// and returns in it. The first process stays behind as the namespace's init and never
// returns. A failure is reported on report_fd as a ChildFailure and ends the process.
void raise_wall(int report_fd);

// The simulated port's node in the program's /dev: an empty regular file, which the
// simulator recognises by its inode.
inline constexpr char kPlaceholder[] = "dev/parport0";

} // namespace sim
