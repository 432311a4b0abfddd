// SPDX-License-Identifier: GPL-2.0-or-later
// The mount points of /proc/self/mountinfo, as the wall needs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The mount points a mountinfo text lists, as paths from the root without the leading "/"
// (the root itself ""), decoded ("\040" is a space).
std::vector<std::string> mount_points(std::string_view info);

// This process's, read whole by the kernel's own calls, not a line at a time through a stream:
// the simulator reads it as the program's init waits. None, errno set, when it cannot be read.
std::optional<std::vector<std::string>> mount_points();

} // namespace sim
