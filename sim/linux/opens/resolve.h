// SPDX-License-Identifier: GPL-2.0-or-later
// A path of the program's, walked by the simulator as the kernel would for the program: what
// the walk reaches is held (O_PATH) and is what the program gets, whatever its other threads do
// (more in doc/internals.md).
#pragma once

#include "linux/fd.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace sim {

// What a path means to one thread of the program.
struct Walker {
    int root = -1;    // its root directory (O_PATH), where "/" and ".." stop
    pid_t thread = 0; // the thread, as the simulator sees it
    dev_t proc = 0;   // its namespace's /proc, whose self is the thread's process (0: unknown)
    uint64_t resolve = 0; // the RESOLVE_* flags of its openat2
};

struct Reached {
    Fd object;        // O_PATH: what the path leads to; or, for a file to create,
    Fd parent;        // the directory to make it in (O_PATH) ...
    std::string name; // ... and its name there
    int error = 0;    // or why the walk stopped (ENOENT, EACCES, ELOOP ...)
};

// path from start (the walker's root for an absolute path). follow: the last part, a
// symbolic link, is followed; create: a missing last part gives parent and name.
Reached walk(const Walker&, int start, const char* path, bool follow, bool create);

} // namespace sim
