// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/opens/path.h"

#include "linux/fd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr unsigned kPpdevMajor = 99;   // the kernel's ppdev
constexpr unsigned kPrinterMajor = 6;  // the kernel's lp, which drives the same port

bool all_digits(const char* text)
{
    if (!*text)
        return false;
    for (; *text; text++)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// A parallel port or printer by its name in the program's /dev.
Device classify_name(int root, int start, const char* relative)
{
    const char* slash = strrchr(relative, '/');
    const char* name = slash ? slash + 1 : relative;
    const bool port = strncmp(name, "parport", 7) == 0;
    if (!port && !(strncmp(name, "lp", 2) == 0 && all_digits(name + 2)))
        return Device::None;
    const std::string directory = slash ? std::string(relative, slash) : ".";
    struct stat dir, dev;
    if (fstatat(start, directory.empty() ? "." : directory.c_str(), &dir, 0) != 0 ||
        fstatat(root, "dev", &dev, 0) != 0 || !same_node(dir, dev))
        return Device::None;
    if (!port)
        return Device::Printer;
    return strcmp(name + 7, "0") == 0 ? Device::Port0 : Device::OtherPort;
}

// The simulated PC's /proc/sys/dev/parport, wherever relative (from start) steps into it.
Device classify_proc(int root, int start, const char* relative)
{
    struct stat dev, here;
    bool have_dev = false;
    for (const char* at = strstr(relative, "parport"); at; at = strstr(at + 1, "parport")) {
        const char* after = at + 7;
        if ((at != relative && at[-1] != '/') || (*after && *after != '/'))
            continue;
        if (!have_dev && fstatat(root, "proc/sys/dev", &dev, 0) != 0)
            return Device::None;
        have_dev = true;
        const std::string prefix(relative, at);
        if (fstatat(start, prefix.empty() ? "." : prefix.c_str(), &here, 0) != 0 || !same_node(here, dev))
            continue;
        while (*after == '/')
            after++;
        if (strcmp(after, "parport0/base-addr") == 0)
            return Device::BaseAddr;
        if (strcmp(after, "parport0/devices/active") == 0)
            return Device::Active;
        return Device::OtherProc;
    }
    return Device::None;
}

// path (at most PATH_MAX, as the kernel takes it) is walked from start, so that no prefix
// makes it longer than the kernel's own walk.
Device classify_from(pid_t pid, int start, const char* path)
{
    const bool absolute = path[0] == '/';
    const char* relative = path;
    while (*relative == '/')
        relative++;
    const Fd own_root = absolute ? Fd() : start_directory(pid, 0, true);
    const int root = absolute ? start : own_root.get();
    if (root < 0)
        return Device::None;
    const Device device = classify_proc(root, start, relative);
    return device == Device::None ? classify_name(root, start, relative) : device;
}

} // namespace

Fd start_directory(pid_t pid, long dirfd, bool absolute)
{
    char name[64];
    if (absolute)
        snprintf(name, sizeof name, "/proc/%d/root", int(pid));
    else if (dirfd == AT_FDCWD)
        snprintf(name, sizeof name, "/proc/%d/cwd", int(pid));
    else
        snprintf(name, sizeof name, "/proc/%d/fd/%ld", int(pid), dirfd);
    Fd dir(open(name, O_PATH | O_DIRECTORY | O_CLOEXEC));
    // No such fd: the kernel's own answer to the program.
    if (!dir && !absolute && dirfd != AT_FDCWD && errno == ENOENT)
        errno = EBADF;
    return dir;
}

bool same_node(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool may_name_device(const char* path)
{
    const char* slash = strrchr(path, '/');
    return *path && (strstr(path, "parport") || strncmp(slash ? slash + 1 : path, "lp", 2) == 0);
}

Device classify_node(const struct stat& node)
{
    // A real node of the drivers, wherever it sits and whatever its name.
    if (!S_ISCHR(node.st_mode))
        return Device::None;
    if (major(node.st_rdev) == kPpdevMajor)
        return minor(node.st_rdev) == 0 ? Device::Port0 : Device::OtherPort;
    return major(node.st_rdev) == kPrinterMajor ? Device::Printer : Device::None;
}

Device classify_path(pid_t pid, long dirfd, const char* path)
{
    const Fd start = start_directory(pid, dirfd, path[0] == '/');
    if (!start)
        return Device::None; // the kernel's open fails as well
    return classify_from(pid, start.get(), path);
}

} // namespace sim
