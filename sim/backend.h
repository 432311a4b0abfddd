// SPDX-License-Identifier: GPL-2.0-or-later
// eurochip-sim runs a DOS program through a separate executable, eurochip-sim-dos, so that a
// Linux program never pays for loading the CPU emulator.
#pragma once

#include "session.h"

namespace sim {

// Replaces this process with the DOS backend, given the same command line. Returns only when
// it cannot: the tool's exit status, the error already reported.
int exec_dos_backend(Session&, char** argv);

} // namespace sim
