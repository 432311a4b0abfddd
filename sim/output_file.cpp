// SPDX-License-Identifier: GPL-2.0-or-later
#include "output_file.h"

#include "language.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Root, through a link another user made: only to that user's own file, which they could
// write themselves, and never to make one. -1 with errno, or with *trap set when refused.
int open_through_link(const char* path, bool* trap)
{
    struct stat link, file, again;
    if (lstat(path, &link) != 0)
        return -1;
    if (link.st_uid == geteuid())
        return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    // Judged on the file opened, and the link then still the one looked at.
    if (fstat(fd, &file) != 0 || lstat(path, &again) != 0 || !same_inode(link, again) ||
        file.st_uid != link.st_uid) {
        close(fd);
        *trap = true;
        return -1;
    }
    if (S_ISREG(file.st_mode) && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

FILE* open_output_file(const char* path, std::string& error)
{
    bool trap = false;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    // The last part of the path is a symbolic link.
    if (fd < 0 && errno == ELOOP)
        fd = geteuid() == 0 ? open_through_link(path, &trap)
                            : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file)
        return file;
    if (trap)
        error = formatted(_("%s: a symbolic link of another user's to a file not theirs, which the simulator "
                            "run as root does not follow"),
                          path);
    else
        error = formatted(_("cannot open %s (%s)"), path, strerror(errno));
    if (fd >= 0)
        close(fd);
    return nullptr;
}

} // namespace sim
