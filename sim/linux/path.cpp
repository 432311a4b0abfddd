#include "linux/path.h"

#include "linux/wall.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr unsigned kPpdevMajor = 99;   // the kernel's ppdev
constexpr unsigned kPrinterMajor = 6;  // the kernel's lp, which drives the same port

// The directory a path of the tracee starts from, seen from the tracer: its root, its cwd or
// the dirfd. -1 when it cannot be had.
int start_directory(pid_t pid, long dirfd, bool absolute)
{
    char name[64];
    if (absolute)
        snprintf(name, sizeof name, "/proc/%d/root", int(pid));
    else if (dirfd == AT_FDCWD)
        snprintf(name, sizeof name, "/proc/%d/cwd", int(pid));
    else
        snprintf(name, sizeof name, "/proc/%d/fd/%ld", int(pid), dirfd);
    return open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool all_digits(const char* text)
{
    if (!*text)
        return false;
    for (; *text; text++)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

bool same_node(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The placeholder of the simulated port in the program's /dev, by whatever path it is reached.
bool is_placeholder(pid_t pid, const struct stat& node)
{
    if (!S_ISREG(node.st_mode) || node.st_size != 0)
        return false;
    char name[80];
    snprintf(name, sizeof name, "/proc/%d/root/%s", int(pid), kPlaceholder);
    struct stat placeholder;
    return stat(name, &placeholder) == 0 && same_node(node, placeholder);
}

// path (at most PATH_MAX, as the kernel takes it) is walked from start, so that no prefix
// makes it longer than the kernel's own walk.
Device classify_from(pid_t pid, int start, char* path)
{
    const bool absolute = path[0] == '/';
    char* relative = path;
    while (*relative == '/')
        relative++;
    struct stat node;
    if (fstatat(start, *relative ? relative : ".", &node, 0) == 0)
        return is_placeholder(pid, node) ? Device::Port0 : classify_node(node);
    // No such node here: the simulated PC's /dev has parport0 (and no other port or printer).
    char* slash = strrchr(relative, '/');
    const char* name = slash ? slash + 1 : relative;
    const bool port = strncmp(name, "parport", 7) == 0;
    if (!port && !(strncmp(name, "lp", 2) == 0 && all_digits(name + 2)))
        return Device::None;
    const bool is_port0 = strcmp(name + 7, "0") == 0;
    if (slash)
        *slash = '\0';
    const char* directory = slash ? relative : ".";
    struct stat dir, dev;
    const int root = absolute ? start : start_directory(pid, 0, true);
    const bool in_dev = fstatat(start, directory, &dir, 0) == 0 && root >= 0 &&
                        fstatat(root, "dev", &dev, 0) == 0 && same_node(dir, dev);
    if (root >= 0 && root != start)
        close(root);
    if (!in_dev)
        return Device::None;
    if (!port)
        return Device::Printer;
    return is_port0 ? Device::Port0 : Device::OtherPort;
}

} // namespace

Device classify_node(const struct stat& node)
{
    // A real node of the drivers, wherever it sits and whatever its name.
    if (!S_ISCHR(node.st_mode))
        return Device::None;
    if (major(node.st_rdev) == kPpdevMajor)
        return minor(node.st_rdev) == 0 ? Device::Port0 : Device::OtherPort;
    return major(node.st_rdev) == kPrinterMajor ? Device::Printer : Device::None;
}

Device classify_path(pid_t pid, long dirfd, const char* path, int* unseen)
{
    *unseen = 0;
    if (!*path)
        return Device::None;
    const bool absolute = path[0] == '/';
    const int start = start_directory(pid, dirfd, absolute);
    if (start < 0) {
        // No such fd; any other failure leaves the simulator blind.
        *unseen = errno == ENOENT && !absolute && dirfd != AT_FDCWD ? EBADF : errno;
        return Device::None;
    }
    char walked[PATH_MAX];
    snprintf(walked, sizeof walked, "%s", path);
    const Device device = classify_from(pid, start, walked);
    close(start);
    return device;
}

} // namespace sim
