// SPDX-License-Identifier: GPL-2.0-or-later
// Trace lines of the system calls a Linux program makes for its port: what it asked for and
// what the simulator answered ("ok", or the errno name).
#pragma once

#include "session.h"

#include <cstdint>

namespace sim {

// "EPERM" for EPERM, "ok" for 0.
const char* answer_name(int error);

void record_ioperm(Session&, uint64_t from, uint64_t num, int turn_on, int error);
void record_iopl(Session&, unsigned level, int error);
void record_open(Session&, const char* path, int error);
// what: "claim", "release", or "ioctl PPEXCL" for the others.
void record_device(Session&, const char* what, int error);
void record_close(Session&);

} // namespace sim
