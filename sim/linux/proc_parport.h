// What the simulated PC's /proc/sys/dev/parport/parport0 shows.
#pragma once

#include "session.h"

#include <string>

namespace sim {

// The contents of parport0/NAME: "base-addr" or "devices/active".
std::string parport_proc_file(const Session&, const char* name);

} // namespace sim
