// SPDX-License-Identifier: GPL-2.0-or-later
// The child's side of a Linux run, between fork and exec.
#pragma once

#include "session.h"

namespace sim {

// Where the program's path leads the simulator, which may reach what the program's own ids may
// not (root's program is nobody outside): the file (O_PATH) or -1, and whether nothing is there.
struct NamedProgram {
    int file = -1;
    bool absent = false;
};

// Makes itself traced, waits for the tracer, gives up every capability, loads the filter,
// sends its listener over channel and runs the program: by its name, or else named, when the
// program's own ids may not reach it. Only returns by _exit, having written a ChildFailure to
// report_fd.
[[noreturn]] void run_child(const Options&, int report_fd, int channel, NamedProgram named);

} // namespace sim
