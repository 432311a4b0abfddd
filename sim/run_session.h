// SPDX-License-Identifier: GPL-2.0-or-later
// What eurochip-sim and its DOS backend do around a backend's run: the card and the trace
// before, the closing summary after.
#pragma once

#include "session.h"

namespace sim {

using Backend = int (*)(Session&, const Options&);

// session.options already parsed; returns the tool's exit status.
int run_session(Session&, Backend);

} // namespace sim
