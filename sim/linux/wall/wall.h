// SPDX-License-Identifier: GPL-2.0-or-later
// The kernel's own wall around a Linux program: namespaces of its own where no device node
// can be opened but a few harmless ones, whatever path leads to it and whoever asks.
#pragma once

#include <sys/types.h>

namespace sim {

// Where building the program's namespaces failed.
enum class WallStep : int { None, NotOwn, Inherited, Ids, Private, Bind, Nodev, Dev, Pci, Sys, Proc, Fork };

// Forks the program's first process into a user, a mount and a pid namespace of its own: as
// fork, -1 with errno when the kernel refuses. Run by root, the program is nobody outside
// (kRootsProgramId), never root: root in its user namespace, its ids mapped by prepare_wall;
// in a chroot, where the kernel refuses anyone a user namespace, by its own ids (nobody_outside).
pid_t fork_walled();

// The id outside of root's program: nobody's, which no file should belong to.
inline constexpr unsigned kRootsProgramId = 65534;
// Whether the program forked last is root's, nobody outside.
bool program_is_nobody();

// In the simulator, once that first process has stopped for the tracer: where the simulator
// is root, maps the namespace's root to nobody. WallStep::None, or the step that failed with
// *error.
WallStep prepare_wall(pid_t first, int* error);

// In the program's process before its exec, while it may still change its ids: root's program
// in a chroot takes nobody's ids and no group. 0 or an errno value.
int nobody_outside();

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

// In that first process, once traced: builds the wall (every mount nodev, a fresh read-only
// /dev with the placeholder /dev/parport0, and /dev/gpiochip0 with gpio_chip, /sys read-only,
// a fresh read-only /proc). A failure is reported on report_fd as a ChildFailure and ends the
// process.
void raise_wall(int report_fd, bool gpio_chip);

// Then: starts the process that runs the program, program(context) in a clone that shares this
// process's memory until it execs (as vfork: nothing of the simulator's is copied for it, and it
// must allocate nothing), and stays behind as the namespace's init, which never returns.
[[noreturn]] void stay_init(int report_fd, int (*program)(void*), void* context);

// The nodes of the real /dev bound in the program's (and the terminals of its fds 0 to 2):
// nothing reaches a port through them.
inline constexpr const char* kKept[] = {"null", "zero", "full", "random", "urandom", "tty"};

// The simulated port's node in the program's /dev: an empty regular file, which the
// simulator recognises by its inode.
inline constexpr char kPlaceholder[] = "dev/parport0";
// The simulated GPIO chip's, likewise.
inline constexpr char kGpioPlaceholder[] = "dev/gpiochip0";

} // namespace sim
