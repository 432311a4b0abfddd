// SPDX-License-Identifier: GPL-2.0-or-later
// The child's side of a Linux run, between fork and exec.
#pragma once

#include "session.h"

namespace sim {

// Makes itself traced, waits for the tracer, gives up every capability, loads the filter,
// sends its listener over channel and runs the program. Only returns by _exit, having written
// a ChildFailure to report_fd.
[[noreturn]] void run_child(const Options&, int report_fd, int channel);

} // namespace sim
