// SPDX-License-Identifier: GPL-2.0-or-later
// Why the program could not be started, as its processes tell the tracer.
#pragma once

#include "linux/wall/wall.h"

namespace sim {

// Sent to the tracer over a close-on-exec pipe by the process that failed, which then ends.
struct ChildFailure {
    enum Stage : int { Trace, Privileges, Filter, Exec, FileCapabilities, Wall } stage;
    int error; // errno; for WallStep::Inherited, the descriptor
    WallStep step = WallStep::None;
};

} // namespace sim
