// SPDX-License-Identifier: GPL-2.0-or-later
// The files the simulator writes at the user's request (--trace, --vcd), opened as tee opens
// its own, except that a simulator run as root follows a symbolic link only where it cannot be
// a trap: a link of root's own, or one to a file of its link's owner.
#pragma once

#include <cstdio>
#include <string>

namespace sim {

// path opened for writing, truncated or made anew (0666 less the umask); null with error set
// ("PATH: reason") when it cannot be.
FILE* open_output_file(const char* path, std::string& error);

} // namespace sim
