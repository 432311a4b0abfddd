// SPDX-License-Identifier: GPL-2.0-or-later
// An fd handed between the simulator's processes over a Unix socket: one byte, and the fd
// beside it in an SCM_RIGHTS message. Nothing allocated: the program's child sends too.
#pragma once

#include <sys/types.h>

namespace sim {

// The byte, and fd with it when fd >= 0; false (errno set) when the byte did not go.
bool send_fd(int channel, int fd);

// recvmsg's count (1, 0 at the end, -1 with errno), the fd close-on-exec; *fd is the one fd
// that came with the byte, -1 when none did.
ssize_t receive_fd(int channel, int flags, int* fd);

} // namespace sim
