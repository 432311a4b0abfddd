// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/wall/wall.h"

#include "language.h"
#include "linux/wall/capabilities.h"
#include "linux/wall/failure.h"
#include "session.h"
#include "linux/fd.h"
#include "linux/wall/mountinfo.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <fcntl.h>
#include <sched.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace sim {

const char kWallRemedy[] = N_(
    "the simulator runs a program only in namespaces of its own, a user namespace among them "
    "for root too, where no real device can be opened. Allow user namespaces (sysctl "
    "user.max_user_namespaces=10000 where it is 0); then run it as root, or allow unprivileged "
    "user namespaces: kernel.unprivileged_userns_clone=1 where the kernel has that switch, "
    "kernel.apparmor_restrict_unprivileged_userns=0 where AppArmor restricts them; inside a "
    "container, one that allows nested namespaces");

const char kChrootRemedy[] = N_(
    "this process runs in a chroot, where the kernel gives user namespaces to no one, whatever "
    "its settings, and root alone can do without. Run eurochip-sim as root, or outside the chroot");

bool chrooted()
{
    // Root sees whether its root is init's; an ordinary user may not look at /proc/1/root.
    struct stat root, init;
    if (stat("/", &root) == 0 && stat("/proc/1/root/", &init) == 0)
        return root.st_dev != init.st_dev || root.st_ino != init.st_ino;
    // A root that is no mount of its own has no "/" in mountinfo, whose mount points are taken
    // from the process's root: the mount it is a directory of lies outside it.
    const auto points = mount_points();
    return points && std::find(points->begin(), points->end(), "") == points->end();
}

namespace {

// Whom the program is: the simulator's user, its ids mapped to themselves in a new user
// namespace; or, run by root, nobody: root in a user namespace of its own and nobody outside,
// mapped by the simulator itself (prepare_wall), or, in a chroot, where the kernel gives user
// namespaces to no one, nobody without one. Never root outside: the kernel runs root's files
// (its helpers, /sbin/modprobe, /sbin/request-key ...) as the machine's root.
enum class Ids { Own, Nobody, NobodyInChroot };
uid_t outer_uid;
gid_t outer_gid;
Ids ids = geteuid() == 0 ? Ids::Nobody : Ids::Own; // what the run will be, till the fork says

ino_t outer_mounts; // the simulator's mount namespace

ino_t mount_namespace()
{
    struct stat ns;
    return stat("/proc/self/ns/mnt", &ns) == 0 ? ns.st_ino : 0;
}

[[noreturn]] void give_up(int report_fd, WallStep step, int error)
{
    ChildFailure failure{ChildFailure::Wall, error, step};
    (void)!write(report_fd, &failure, sizeof failure);
    _exit(kExitCannotRun);
}

bool write_file(const char* path, const char* text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t length = ssize_t(strlen(text));
    const bool ok = write(fd, text, size_t(length)) == length;
    const int error = errno;
    close(fd);
    errno = error;
    return ok;
}

bool map_ids()
{
    char map[64];
    snprintf(map, sizeof map, "%u %u 1\n", unsigned(outer_uid), unsigned(outer_uid));
    if (!write_file("/proc/self/uid_map", map))
        return false;
    // Unprivileged, a gid map needs setgroups refused for good.
    if (!write_file("/proc/self/setgroups", "deny") && errno != ENOENT)
        return false;
    snprintf(map, sizeof map, "%u %u 1\n", unsigned(outer_gid), unsigned(outer_gid));
    return write_file("/proc/self/gid_map", map);
}

// Root's program, root in its namespace and nobody outside: the kernel judges its writes of
// /proc/sys, sysfs and cgroup files, which it checks by uid alone, as nobody's.
bool map_to_nobody(pid_t first)
{
    char path[64], map[64];
    snprintf(map, sizeof map, "0 %u 1\n", kRootsProgramId);
    for (const char* which : {"uid_map", "gid_map"}) {
        snprintf(path, sizeof path, "/proc/%d/%s", int(first), which);
        if (!write_file(path, map))
            return false;
    }
    return true;
}

// In that namespace: its root's ids, and no group but its own (root's groups would follow it
// otherwise, mapped or not).
bool become_its_root()
{
    return setgroups(0, nullptr) == 0 && setresgid(0, 0, 0) == 0 && setresuid(0, 0, 0) == 0;
}

// A node to bind into the fresh /dev: where it goes and a detached copy of its mount.
struct Kept {
    std::string path; // "/dev/null"
    int tree = -1;
};

// The kept nodes, and the terminals of fds 0 to 2 (the terminal and pts the program was given).
int keep_nodes(Kept* kept, int room)
{
    int count = 0;
    auto keep = [&](const std::string& path) {
        for (int i = 0; i < count; i++)
            if (kept[i].path == path)
                return true;
        const int tree = open_tree(AT_FDCWD, path.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
        if (tree < 0)
            return errno == ENOENT; // not on this machine: not in the program's either
        if (count == room) {
            close(tree);
            return true;
        }
        kept[count++] = Kept{path, tree};
        return true;
    };
    for (const char* name : kKept)
        if (!keep(std::string("/dev/") + name))
            return -1;
    for (int fd = 0; fd <= 2; fd++) {
        char link[64], target[256];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(link, target, sizeof target - 1);
        if (!isatty(fd) || length <= 0)
            continue;
        target[length] = '\0';
        // Only a terminal's node in /dev, and never a path that leads elsewhere.
        if (strncmp(target, "/dev/", 5) != 0 || strstr(target, "/.."))
            continue;
        if (!keep(target))
            return -1;
    }
    return count;
}

// The fresh /dev: the kept nodes bound on empty files, the usual links, a /dev/shm, and the
// placeholders of the simulated port and, with gpio_chip, of the GPIO chip. Then read-only.
WallStep fresh_dev(Kept* kept, int count, bool gpio_chip)
{
    if (mount("eurochip-sim", "/dev", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=64k") != 0)
        return WallStep::Dev;
    if (mkdir("/dev/pts", 0755) != 0 || mkdir("/dev/shm", 01777) != 0 ||
        mount("eurochip-sim", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777") != 0)
        return WallStep::Dev;
    const char* const links[][2] = {{"/proc/self/fd", "/dev/fd"}, {"/proc/self/fd/0", "/dev/stdin"},
                                    {"/proc/self/fd/1", "/dev/stdout"}, {"/proc/self/fd/2", "/dev/stderr"}};
    for (const auto& link : links)
        if (symlink(link[0], link[1]) != 0)
            return WallStep::Dev;
    for (int i = 0; i < count; i++) {
        const char* path = kept[i].path.c_str();
        const int file = open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (file < 0 && errno == ENOENT)
            continue; // a terminal in a directory the fresh /dev does not have
        if (file < 0)
            return WallStep::Dev;
        close(file);
        if (move_mount(kept[i].tree, "", AT_FDCWD, path, MOVE_MOUNT_F_EMPTY_PATH) != 0)
            return WallStep::Bind;
    }
    const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const char* placeholder : {kPlaceholder, kGpioPlaceholder}) {
        if (placeholder == kGpioPlaceholder && !gpio_chip)
            continue;
        const int file = root < 0 ? -1 : openat(root, placeholder, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (file < 0)
            return WallStep::Dev;
        close(file);
    }
    close(root);
    mount_attr readonly = {};
    readonly.attr_set = MOUNT_ATTR_RDONLY;
    if (mount_setattr(AT_FDCWD, "/dev", 0, &readonly, sizeof readonly) != 0)
        return WallStep::Dev;
    return WallStep::None;
}

// Each name in a directory, to each(fd of the directory, name) until it says to stop, read
// by the kernel's own call into a buffer on the stack: the C library's would take 32 KiB of
// heap, every page of it a fault in this copy of the simulator. False, errno set, when the
// directory cannot be read.
template <class Each>
bool each_entry(const char* path, Each each)
{
    const Fd dir(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return false;
    alignas(8) char buffer[2048];
    for (;;) {
        const long got = syscall(SYS_getdents64, dir.get(), buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // Each a struct linux_dirent64: inode, offset, record length, type, name.
        constexpr size_t kLength = 16, kName = 19;
        for (long at = 0; at < got;) {
            unsigned short length;
            memcpy(&length, buffer + at + kLength, sizeof length);
            const char* name = buffer + at + kName;
            at += length;
            if (!each(dir.get(), name))
                return true;
        }
    }
}

// The PCI devices' resource files write their I/O ports (a PCI parallel card's, say), root's
// alone: an empty directory over each PCI root.
bool hide_pci()
{
    bool ok = true;
    const bool read = each_entry("/sys/devices", [&](int, const char* name) {
        if (strncmp(name, "pci", 3) == 0) {
            const std::string root = std::string("/sys/devices/") + name;
            ok = mount("eurochip-sim", root.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                       "size=4k,mode=0555") == 0;
        }
        return ok;
    });
    return read ? ok : errno == ENOENT;
}

bool mount_root(const char* path)
{
    struct statx about;
    return statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, 0, &about) == 0 &&
           (about.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (about.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// No sysfs file is the program's to write (power states, CPUs, a PCI rescan, cgroups ...).
bool readonly_sys()
{
    mount_attr readonly = {};
    readonly.attr_set = MOUNT_ATTR_RDONLY;
    if (mount_setattr(AT_FDCWD, "/sys", AT_RECURSIVE, &readonly, sizeof readonly) == 0 || errno == ENOENT)
        return true;
    if (errno != EINVAL || mount_root("/sys"))
        return false;
    // A plain folder (a chroot's, with no sysfs bound in): what is mounted below it, if anything.
    const auto points = mount_points();
    if (!points)
        return false;
    for (const std::string& point : *points)
        if (point.starts_with("sys/") && mount_setattr(AT_FDCWD, ("/" + point).c_str(), AT_RECURSIVE, &readonly,
                                                       sizeof readonly) != 0)
            return false;
    return true;
}

// A descriptor handed down by the simulator's caller would pass the wall if it were a real
// port, printer or memory device, or a directory: a path from it walks the mounts outside,
// which are not nodev. Its number, or -1 when there is none.
int inherited_device()
{
    int found = -1;
    each_entry("/proc/self/fd", [&](int listing, const char* name) {
        struct stat node;
        const int fd = atoi(name);
        if (name[0] == '.' || fd == listing || fstat(fd, &node) != 0)
            return true;
        const unsigned kind = major(node.st_rdev), which = minor(node.st_rdev);
        // ppdev, lp; /dev/mem, /dev/kmem, /dev/port
        const bool device = kind == 99 || kind == 6 || (kind == 1 && (which == 1 || which == 2 || which == 4));
        if (S_ISDIR(node.st_mode) || (S_ISCHR(node.st_mode) && device))
            found = fd;
        return true;
    });
    return found;
}

// In a chroot "/" is a directory, not a mount of its own, and no mount call takes it: the
// program's root becomes a copy of that tree that is one, in the same working directory. Only
// root's program without a user namespace comes here: the kernel gives none in a chroot.
bool own_root()
{
    if (errno != EINVAL)
        return false;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return false;
    const int tree = open_tree(AT_FDCWD, "/", OPEN_TREE_CLONE | AT_RECURSIVE | OPEN_TREE_CLOEXEC);
    if (tree < 0)
        return false;
    // Attached over the old root, so that it is a mount of this namespace's.
    const bool moved = move_mount(tree, "", AT_FDCWD, "/", MOVE_MOUNT_F_EMPTY_PATH) == 0 && fchdir(tree) == 0 &&
                       chroot(".") == 0;
    const int error = errno;
    close(tree);
    errno = error;
    return moved && chdir(cwd) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

WallStep build(bool gpio_chip, int* error)
{
    // Never the simulator's own namespaces: what follows would change the whole machine's mounts.
    const ino_t mounts = mount_namespace();
    if (getpid() != 1 || !mounts || mounts == outer_mounts)
        return *error = EINVAL, WallStep::NotOwn;
    if (const int fd = inherited_device(); fd >= 0)
        return *error = fd, WallStep::Inherited;
    // Its ids mapped by the simulator as it stopped for the tracer, before this.
    if (ids == Ids::Nobody && !become_its_root())
        return *error = errno, WallStep::Ids;
    if (ids == Ids::Own && (prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0 || !map_ids())) {
        // The simulator's undumpable state makes /proc/self root's: for a moment, the user's again.
        return *error = errno, WallStep::Ids;
    }
    // Nothing done here is seen outside.
    const bool in_chroot = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0;
    if (in_chroot && !own_root())
        return *error = errno, WallStep::Private;
    // Taken before all of it is made nodev.
    Kept kept[16];
    const int count = keep_nodes(kept, 16);
    if (count < 0)
        return *error = errno, WallStep::Bind;
    mount_attr nodev = {};
    nodev.attr_set = MOUNT_ATTR_NODEV;
    if (mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &nodev, sizeof nodev) != 0)
        return *error = errno, WallStep::Nodev;
    const WallStep dev = fresh_dev(kept, count, gpio_chip);
    *error = errno;
    for (int i = 0; i < count; i++)
        close(kept[i].tree);
    if (dev != WallStep::None)
        return dev;
    if (!hide_pci())
        return *error = errno, WallStep::Pci;
    // The namespace's own processes only: no other process's root or fds to go through. Read
    // only: no kernel setting, PCI device or sysrq key is the program's to write. Before /sys,
    // whose mounts it lists.
    if (mount("proc", "/proc", "proc", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return *error = errno, WallStep::Proc;
    if (!readonly_sys())
        return *error = errno, WallStep::Sys;
    return WallStep::None;
}

// The init of the program's pid namespace: waits for the program, then ends, and with it
// whatever the program left in the namespace. It holds nothing the program could use.
[[noreturn]] void wait_as_init(pid_t program)
{
    close_range(0, ~0u, 0);
    Capabilities none;
    set_capabilities(none);
    for (;;) {
        int status;
        const pid_t who = waitpid(-1, &status, 0);
        if (who == program || (who < 0 && errno == ECHILD))
            _exit(0);
    }
}

// The program's process runs on it until its exec: it is the init's, which waits meanwhile.
alignas(64) char program_stack[64 << 10];

} // namespace

pid_t fork_walled()
{
    outer_uid = geteuid();
    outer_gid = getegid();
    ids = outer_uid == 0 ? Ids::Nobody : Ids::Own;
    outer_mounts = mount_namespace();
    if (!outer_mounts)
        return -1;
    constexpr unsigned long kWalled = CLONE_NEWNS | CLONE_NEWPID | SIGCHLD;
    pid_t pid = pid_t(syscall(SYS_clone, kWalled | CLONE_NEWUSER, nullptr, nullptr, nullptr, nullptr));
    // Root in a chroot: no user namespace to be had there (nor a /proc or sysfs of its own to
    // mount), root's program is nobody by its own ids (nobody_outside), its /proc and /sys
    // read-only.
    if (pid < 0 && errno == EPERM && ids == Ids::Nobody) {
        if (!chrooted())
            return errno = EPERM, -1;
        ids = Ids::NobodyInChroot;
        pid = pid_t(syscall(SYS_clone, kWalled, nullptr, nullptr, nullptr, nullptr));
    }
    return pid;
}

WallStep prepare_wall(pid_t first, int* error)
{
    if (ids == Ids::Nobody && !map_to_nobody(first))
        return *error = errno, WallStep::Ids;
    return WallStep::None;
}

bool program_is_nobody()
{
    return ids != Ids::Own;
}

int nobody_outside()
{
    if (ids != Ids::NobodyInChroot)
        return 0;
    // Raw calls: the C library would change the ids of every thread of the init's memory.
    if (syscall(SYS_setgroups, 0, nullptr) != 0 ||
        syscall(SYS_setresgid, kRootsProgramId, kRootsProgramId, kRootsProgramId) != 0 ||
        syscall(SYS_setresuid, kRootsProgramId, kRootsProgramId, kRootsProgramId) != 0)
        return errno;
    uid_t uid[3];
    gid_t gid[3];
    if (getresuid(&uid[0], &uid[1], &uid[2]) != 0 || getresgid(&gid[0], &gid[1], &gid[2]) != 0 ||
        getgroups(0, nullptr) != 0)
        return EPERM;
    for (int i = 0; i < 3; i++)
        if (uid[i] != kRootsProgramId || gid[i] != kRootsProgramId)
            return EPERM;
    return 0;
}

bool wall_refused(int error)
{
    // EPERM: not allowed; ENOSPC, EUSERS: no namespace left to this user; EINVAL: not built in.
    return error == EPERM || error == ENOSPC || error == EUSERS || error == EINVAL || error == EACCES;
}

const char* wall_step_name(WallStep step)
{
    switch (step) {
    case WallStep::None:
        break;
    case WallStep::NotOwn:
        return N_("checking that its namespaces are new");
    case WallStep::Ids:
        return N_("mapping the user's ids into its user namespace");
    case WallStep::Private:
        return N_("making its mounts its own");
    case WallStep::Bind:
        return N_("binding the harmless device nodes");
    case WallStep::Nodev:
        return N_("making every mount nodev");
    case WallStep::Dev:
        return N_("making a fresh /dev");
    case WallStep::Proc:
        return N_("mounting a /proc of its own");
    case WallStep::Pci:
        return N_("hiding the PCI devices' resource files");
    case WallStep::Sys:
        return N_("making /sys read-only");
    case WallStep::Inherited:
        return N_("the program would inherit it, and it is a directory outside its namespaces or a real "
               "parallel port, printer or memory device; close it");
    case WallStep::Fork:
        return N_("forking the program's process");
    }
    return N_("building the wall");
}

void raise_wall(int report_fd, bool gpio_chip)
{
    int error = 0;
    const WallStep step = build(gpio_chip, &error);
    if (step != WallStep::None)
        give_up(report_fd, step, error);
}

void stay_init(int report_fd, int (*program)(void*), void* context)
{
    // The program could write its memory otherwise, and it keeps what it holds in the namespace.
    // A new user namespace gives a full bounding set: CAP_SYS_RAWIO, which no capability of a
    // namespace can use, out of it all the same, for the init and the program alike, as the
    // simulator gives up its own (where it may lower the set: root in a chroot may not).
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        give_up(report_fd, WallStep::Fork, errno);
    if (const int error = drop_own_raw_io())
        give_up(report_fd, WallStep::Fork, error);
    const pid_t pid = clone(program, program_stack + sizeof program_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, context);
    if (pid < 0)
        give_up(report_fd, WallStep::Fork, errno);
    wait_as_init(pid);
}

} // namespace sim
