// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC's /proc/sys/dev/parport/: parport_pc's one port, parport0 at 0x378, with
// its base-addr and devices/active files; nothing else is there.
#pragma once

#include "session.h"

#include <string>

namespace sim {

enum class ProcFile {
    Other,   // not under /proc/sys/dev/parport/: not the simulator's
    Missing, // under it, but not on the simulated PC: an open fails with ENOENT
    File,    // one of its files: content is what it reads now
};

// path as the program gave it to open.
ProcFile parport_sysctl_file(Session&, const char* path, std::string* content);

} // namespace sim
