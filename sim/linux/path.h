// Which paths of a traced program lead to a parallel port or printer device, real or of the
// simulated PC.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace sim {

enum class Device {
    None,      // anything else: the kernel's to open
    Port0,     // /dev/parport0, or a real node of ppdev's minor 0: the simulated port
    OtherPort, // another parallel port device: the simulated PC has none
    Printer,   // a printer device (lp): the simulated PC has none
};

// path as the tracee gave it, from dirfd (AT_FDCWD: its working directory). *unseen: 0, or
// why the place it starts from could not be looked at (EBADF, ENOTDIR: a dirfd that is no
// open directory).
Device classify_path(pid_t, long dirfd, const char* path, int* unseen);

// A node that exists: None, or the real device it is.
Device classify_node(const struct stat&);

} // namespace sim
