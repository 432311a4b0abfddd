// SPDX-License-Identifier: GPL-2.0-or-later
// What root names on its program's command line: root's program is nobody outside, and reads
// these files through the simulator where nobody's ids may not reach them, never any other.
#pragma once

#include "linux/fd.h"

#include <sys/stat.h>
#include <vector>

namespace sim {

// The regular files that the program's arguments name, as paths or as an option's value
// (--compare=FILE), looked up with the simulator's own ids: each held (O_PATH), so that its
// inode stays that file's.
std::vector<Fd> named_files(char* const* args);

// The program at path, as the simulator's own ids find it, held (O_PATH) when it is a regular
// file; none, errno set (ENOENT: nothing there), else.
Fd named_program(const char* path);

// Whether node is one of them.
bool is_named(const std::vector<Fd>& named, const struct stat& node);

} // namespace sim
