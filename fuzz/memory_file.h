// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzzers' bytes as a file in memory, so that the readers' own opens and reads are fuzzed too.
#pragma once

#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

// A memfd holding text, for its /proc/self/fd path; -1 when it cannot be made or filled.
inline int memory_file(const char* name, std::string_view text)
{
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += size_t(n);
    }
    return fd;
}
