// SPDX-License-Identifier: GPL-2.0-or-later
// Every open of the program's is the simulator's to answer, none goes on to the kernel: the
// simulated devices by name or node, any other path walked as the program's and opened for it,
// so that what was judged is what it gets (more in doc/internals.md).
#include "language.h"
#include "linux/opens/as_program.h"
#include "linux/opens/named.h"
#include "linux/opens/path.h"
#include "linux/record.h"
#include "linux/opens/resolve.h"
#include "linux/loop/tracer.h"
#include "linux/wall/wall.h"
#include "linux/devices/parport_sysctl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

// The call's arguments, as the kernel takes them.
struct OpenCall {
    long dirfd = AT_FDCWD;
    uint64_t path_at = 0;
    uint64_t flags = 0;
    uint64_t mode = 0;
    uint64_t resolve = 0; // openat2's
};

constexpr uint64_t kResolveFlags = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH |
                                   RESOLVE_IN_ROOT | RESOLVE_CACHED;

// The program's page size: a read of its memory crosses no page's end, where the next may be
// unmapped. Also the most of an open_how the kernel reads.
constexpr uint64_t kPage = 4096;

// The NUL-terminated string at address, read a page at most at a time, and at first only what
// most paths take: the kernel copies all that is asked. Fault also when it is too long for a
// path, *error saying which.
Result read_path(Tracer& tracer, const Notice& notice, uint64_t address, char* into, size_t size, int* error)
{
    constexpr size_t kFirst = 256;
    *error = EFAULT;
    for (size_t have = 0; have < size;) {
        const size_t page_left = size_t(kPage - ((address + have) & (kPage - 1)));
        const size_t chunk = std::min({page_left, size - have, have ? page_left : kFirst});
        const Result access = read_program(tracer, notice, address + have, into + have, chunk);
        if (access != Result::Done)
            return access;
        if (memchr(into + have, '\0', chunk))
            return Result::Done;
        have += chunk;
    }
    *error = ENAMETOOLONG;
    return Result::Fault;
}

// 0, or the errno the kernel would answer the call with.
int read_call(Tracer& tracer, const Notice& notice, OpenCall* call, Result* access)
{
    const uint64_t* args = notice.args;
    *access = Result::Done;
    switch (notice.syscall.call) {
    case Call::Open:
        call->path_at = args[0];
        call->flags = notice.syscall.creat ? O_CREAT | O_WRONLY | O_TRUNC : args[1];
        call->mode = notice.syscall.creat ? args[1] : args[2];
        return 0;
    case Call::Openat:
        call->dirfd = int(args[0]);
        call->path_at = args[1];
        call->flags = args[2];
        call->mode = args[3];
        return 0;
    default: { // openat2: its flags in the open_how it points to, of size args[3]
        call->dirfd = int(args[0]);
        call->path_at = args[1];
        open_how how;
        if (args[3] < sizeof how)
            return EINVAL;
        if (args[3] > kPage)
            return E2BIG;
        *access = read_program(tracer, notice, args[2], &how, sizeof how);
        if (*access == Result::Fault)
            return EFAULT;
        if (*access != Result::Done)
            return 0;
        // A larger struct of a later kernel: zeros only past this one's, read a page at a time,
        // as the kernel stops at the first byte that is not.
        uint8_t tail[kPage];
        for (uint64_t at = args[2] + sizeof how, end = args[2] + args[3]; at < end;) {
            const size_t chunk = size_t(std::min(end - at, kPage - (at & (kPage - 1))));
            *access = read_program(tracer, notice, at, tail, chunk);
            if (*access != Result::Done)
                return *access == Result::Fault ? EFAULT : 0;
            if (std::any_of(tail, tail + chunk, [](uint8_t byte) { return byte != 0; }))
                return E2BIG;
            at += chunk;
        }
        const bool creates = (how.flags & O_CREAT) || (how.flags & __O_TMPFILE) == __O_TMPFILE;
        if ((how.resolve & ~kResolveFlags) || ((how.resolve & RESOLVE_BENEATH) && (how.resolve & RESOLVE_IN_ROOT)) ||
            (how.mode & ~07777ull) || (how.mode && !creates))
            return EINVAL;
        // A cached walk creates, truncates and makes no file: the kernel does not even try one.
        if ((how.resolve & RESOLVE_CACHED) && (how.flags & (O_TRUNC | O_CREAT | __O_TMPFILE)))
            return EAGAIN;
        call->flags = how.flags;
        call->mode = how.mode;
        call->resolve = how.resolve;
        return 0;
    }
    }
}

// What make() opens, created with the program's umask, which the kernel applies to what the
// simulator creates for it. -1, errno set, when /proc cannot say what it is.
template <class Make>
int with_program_umask(pid_t pid, Make make)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    FILE* status = fopen(path, "re");
    if (!status)
        return -1;
    char line[128];
    unsigned mask = unsigned(-1);
    while (fgets(line, sizeof line, status) && sscanf(line, "Umask: %o", &mask) != 1) {
    }
    fclose(status);
    if (mask > 0777)
        return errno = EIO, -1;
    const mode_t before = umask(mode_t(mask));
    const int fd = make();
    const int error = errno;
    umask(before);
    errno = error;
    return fd;
}

// What the program asked for, of a file already found (O_PATH, held): opened through the
// simulator's own /proc, the same file whatever the program's path now leads to.
// mode: an O_TMPFILE's.
int reopen(int object, uint64_t flags, mode_t mode = 0)
{
    char name[64];
    snprintf(name, sizeof name, "/proc/self/fd/%d", object);
    const int kept = int(flags & ~uint64_t(O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC));
    return open(name, kept | O_CLOEXEC | O_NOCTTY, mode);
}

// A FIFO's open waits for the other end, as the program's own would: in a thread of its own,
// which has the program's credentials from the thread that makes it, and answers the call.
// 0, or the errno to answer at once when it has no listener to answer with; -1, reported, when
// no thread can be had (the program's user at its RLIMIT_NPROC): the run cannot go on.
int open_fifo_later(Tracer& tracer, const Notice& notice, Fd fifo, uint64_t flags, bool cloexec)
{
    Fd listener(fcntl(tracer.listener.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!listener)
        return errno;
    const uint64_t id = notice.id;
    try {
        std::thread([listener = listener.get(), id, fifo = fifo.get(), flags, cloexec] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, nullptr); // the simulator's signals are its main thread's
            const int fd = reopen(fifo, flags);
            const int error = fd < 0 ? errno : add_fd(listener, id, fd, cloexec) == Result::Failed ? errno : 0;
            if (error)
                send_answer(listener, id, 0, -error, 0);
            for (int mine : {fd, fifo, listener})
                if (mine >= 0)
                    close(mine);
        }).detach();
    } catch (const std::system_error& failed) {
        tool_error(tracer.session, _("cannot start a thread to wait for the other end of a FIFO the program opens: %s"),
                   strerror(failed.code().value()));
        return -1;
    }
    // The thread's now.
    (void)listener.release();
    (void)fifo.release();
    return 0;
}

// Puts file in the program as the call's result.
Result install(Tracer& tracer, const Notice& notice, int file, bool cloexec)
{
    const int error = reply_fd(tracer, notice, file, cloexec);
    if (error == 0)
        return Result::Done;
    if (error == EMFILE || error == ENFILE)
        return reply(tracer, notice, -error);
    tool_error(tracer.session, _("cannot put the file the program opened in it: %s"), strerror(error));
    return Result::Failed;
}

// The answers of the simulated PC's devices and /proc files.
Result answer_simulated(Tracer& tracer, const Notice& notice, Device device, const char* path, uint64_t flags)
{
    const bool cloexec = (flags & O_CLOEXEC) != 0;
    int error = 0;
    switch (device) {
    case Device::None:
        break;
    case Device::BaseAddr:
    case Device::Active: {
        // Read as the kernel's files at this moment (--busy names a holder); without the
        // drivers the kernel has no such directory.
        std::string content;
        const char* file = device == Device::BaseAddr ? "/proc/sys/dev/parport/parport0/base-addr"
                                                      : "/proc/sys/dev/parport/parport0/devices/active";
        if (parport_sysctl_file(tracer.session, file, &content) != ProcFile::File)
            error = ENOENT;
        else if ((flags & O_ACCMODE) != O_RDONLY)
            error = EACCES; // the kernel's files there are read-only to the program
        else
            return open_contents(tracer, notice, path, content, cloexec);
        break;
    }
    case Device::OtherProc:
        error = ENOENT;
        break;
    case Device::Port0:
        // With --gpio the device options name the GPIO chip.
        if (tracer.options.no_device && !tracer.options.gpio)
            error = ENOENT;
        else if (tracer.options.refuse_device && !tracer.options.gpio)
            error = EACCES;
        else
            return open_device(tracer, notice, path, cloexec);
        break;
    case Device::GpioChip:
        // Its node is root's, or a group's the user is not in (--no-device: the wall made none).
        if (tracer.options.refuse_device)
            error = EACCES;
        else
            return open_gpio_chip(tracer, notice, path, cloexec);
        break;
    case Device::OtherPort:
    case Device::Printer:
        error = ENOENT;
        break;
    }
    record_open(tracer.session, path, error);
    return reply(tracer, notice, -error);
}

// What the program's namespaces keep of the real /dev, by device number: the nodes bound in
// its /dev and the terminals of its fds 0 to 2, which it was given: the simulator's own 0 and
// 2, and output_end, its end of the program's output.
bool kept_device(dev_t rdev, int output_end)
{
    static const std::vector<dev_t> kept = [output_end] {
        std::vector<dev_t> numbers;
        struct stat node;
        for (const char* name : kKept)
            if (stat((std::string("/dev/") + name).c_str(), &node) == 0 && S_ISCHR(node.st_mode))
                numbers.push_back(node.st_rdev);
        for (int fd : {0, output_end, 2})
            if (isatty(fd) && fstat(fd, &node) == 0)
                numbers.push_back(node.st_rdev);
        return numbers;
    }();
    return std::find(kept.begin(), kept.end(), rdev) != kept.end();
}

// A node found by the walk: the simulated device it stands for, None for one the program may
// have, or *refused: the errno of one it may not.
Device judge_node(const struct stat& node, int object, const struct stat* placeholder,
                  const struct stat* gpio_placeholder, int output_end, int* refused)
{
    *refused = 0;
    if (placeholder && same_node(node, *placeholder))
        return Device::Port0;
    if (gpio_placeholder && same_node(node, *gpio_placeholder))
        return Device::GpioChip;
    if (!S_ISCHR(node.st_mode) && !S_ISBLK(node.st_mode))
        return Device::None;
    if (const Device device = classify_node(node); device != Device::None)
        return device;
    // On a nodev mount the kernel refuses it itself; elsewhere (a descriptor from outside the
    // namespaces) only the nodes the wall keeps are the program's.
    struct statvfs mount;
    if (S_ISBLK(node.st_mode) || fstatvfs(object, &mount) != 0 || (mount.f_flag & ST_NODEV) ||
        !kept_device(node.st_rdev, output_end))
        *refused = EACCES;
    return Device::None;
}

// The program's /proc, /dev/parport0 and /dev/gpiochip0, looked at once: what its "self" is,
// and the placeholders the simulator knows by their inodes.
struct ProgramView {
    bool known = false;
    dev_t proc = 0;
    bool has_placeholder = false;
    struct stat placeholder;
    bool has_gpio_placeholder = false;
    struct stat gpio_placeholder;
};

const ProgramView& program_view(int root)
{
    static ProgramView view;
    if (!view.known) {
        struct stat proc;
        view.known = true;
        if (fstatat(root, "proc", &proc, 0) == 0)
            view.proc = proc.st_dev;
        view.has_placeholder = fstatat(root, kPlaceholder, &view.placeholder, 0) == 0;
        view.has_gpio_placeholder = fstatat(root, kGpioPlaceholder, &view.gpio_placeholder, 0) == 0;
    }
    return view;
}

// The last part missing, and a creating open: made by the simulator, never through a link
// nor over a file that appeared meanwhile (EEXIST: the walk then runs again).
int create(int parent, const std::string& name, const OpenCall& call, pid_t pid)
{
    const int kept = int(call.flags & ~uint64_t(O_CLOEXEC | O_NOCTTY));
    return with_program_umask(pid, [&] {
        return openat(parent, name.c_str(), kept | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      mode_t(call.mode & 07777));
    });
}

// What open_as_program came to.
struct Opened {
    Result result = Result::Done; // Gone: withdrawn; Failed: reported
    int error = 0;                // the program's answer, an errno ...
    Fd file;                      // ... or this file ...
    Device simulated = Device::None; // ... or the simulated PC's device
    bool answered = false;        // a FIFO's open, answered later
};

// With the program's credentials throughout: the walk, the judgement and the open; from the
// program's own root, working directory or directory fd, which the simulator takes for it as its
// tracer (root's program may not look at its own when it runs a file it may not read). named:
// with the simulator's own instead, for a file root named to its program, which may read no other.
Opened open_as_program(Tracer& tracer, const Notice& notice, const OpenCall& call, const char* path,
                       bool named = false)
{
    Opened opened;
    const uint64_t flags = call.flags;
    const bool exclusive = (flags & O_CREAT) && (flags & O_EXCL);
    const bool tmpfile = (flags & __O_TMPFILE) == __O_TMPFILE;
    // An absolute path starts at the root, but under RESOLVE_IN_ROOT, where the dirfd is one.
    const bool at_root = path[0] == '/' && !(call.resolve & RESOLVE_IN_ROOT);
    const Fd root = start_directory(notice.pid, 0, true);
    const Fd start = at_root ? Fd() : start_directory(notice.pid, call.dirfd, false);
    int& error = opened.error;
    error = !root || (!at_root && !start) ? errno : 0;
    // What /proc/<pid> showed is the waiting thread's only if it still waits.
    if (!still_waiting(tracer, notice)) {
        opened.result = Result::Gone;
        return opened;
    }
    if (error)
        return opened;
    std::optional<AsProgram> as;
    if (!named && !as.emplace().taken()) {
        tool_error(tracer.session, _("cannot take the program's credentials to open %s: %s"), path, strerror(errno));
        opened.result = Result::Failed;
        return opened;
    }
    const ProgramView& view = program_view(root.get());
    const Walker walker{root.get(), notice.pid, view.proc, call.resolve};
    Fd object;
    for (int tries = 0; !error && !opened.file && !object; tries++) {
        if (tries == 8) {
            error = EEXIST; // made and gone again, and again
            break;
        }
        Reached reached = walk(walker, at_root ? root.get() : start.get(), path, !(flags & O_NOFOLLOW) && !exclusive,
                               (flags & O_CREAT) && !tmpfile);
        if (reached.error)
            error = reached.error;
        else if (reached.parent) {
            opened.file.reset(create(reached.parent.get(), reached.name, call, notice.pid));
            if (!opened.file && errno != EEXIST)
                error = errno;
        } else if (exclusive)
            error = EEXIST;
        else
            object = std::move(reached.object);
    }
    if (error || opened.file)
        return opened;
    struct stat node;
    if (fstat(object.get(), &node) != 0) {
        error = errno;
        return opened;
    }
    if (named && !(S_ISREG(node.st_mode) && is_named(tracer.named, node))) {
        error = EACCES;
        return opened;
    }
    opened.simulated = judge_node(node, object.get(), view.has_placeholder ? &view.placeholder : nullptr,
                                  view.has_gpio_placeholder ? &view.gpio_placeholder : nullptr,
                                  tracer.output->program_end, &error);
    if (error || opened.simulated != Device::None)
        return opened;
    if (S_ISFIFO(node.st_mode) && !(flags & O_NONBLOCK)) {
        const int later = open_fifo_later(tracer, notice, std::move(object), flags, (flags & O_CLOEXEC) != 0);
        if (later < 0)
            opened.result = Result::Failed;
        error = std::max(later, 0);
        opened.answered = !error;
        return opened;
    }
    const auto again = [&] { return reopen(object.get(), flags, mode_t(call.mode & 07777)); };
    opened.file.reset(tmpfile ? with_program_umask(notice.pid, again) : again());
    error = opened.file ? 0 : errno;
    return opened;
}

// An open that reads, and nothing else.
bool reads_only(uint64_t flags)
{
    return (flags & O_ACCMODE) == O_RDONLY && !(flags & (O_CREAT | O_TRUNC)) && (flags & __O_TMPFILE) != __O_TMPFILE;
}

Result open_for_program(Tracer& tracer, const Notice& notice, const OpenCall& call, const char* path)
{
    Opened opened = open_as_program(tracer, notice, call, path);
    // Out of nobody's reach: a file that root named on its program's command line, read for it.
    if (opened.result == Result::Done && opened.error == EACCES && !tracer.named.empty() && reads_only(call.flags)) {
        Opened again = open_as_program(tracer, notice, call, path, true);
        if (again.result != Result::Done || again.file)
            opened = std::move(again);
    }
    if (opened.result != Result::Done || opened.answered)
        return opened.result;
    // The simulated PC's answers with the simulator's own credentials.
    if (opened.simulated != Device::None)
        return answer_simulated(tracer, notice, opened.simulated, path, call.flags);
    if (opened.error)
        return reply(tracer, notice, -opened.error);
    return install(tracer, notice, opened.file.get(), (call.flags & O_CLOEXEC) != 0);
}

} // namespace

Result on_open(Tracer& tracer, const Notice& notice)
{
    forget_known_fd(tracer.listener); // the fd it gives may be one a close freed
    OpenCall call;
    Result access;
    if (const int error = read_call(tracer, notice, &call, &access))
        return reply(tracer, notice, -error);
    if (access != Result::Done)
        return access; // withdrawn, or reported
    char path[PATH_MAX];
    int error;
    access = read_path(tracer, notice, call.path_at, path, sizeof path, &error);
    if (access == Result::Fault)
        return reply(tracer, notice, -error);
    if (access != Result::Done)
        return access;
    const bool looked = may_name_device(path);
    const Device named = looked ? classify_path(notice.pid, call.dirfd, path) : Device::None;
    // What /proc/<pid> showed is the waiting thread's only if it still waits.
    if (looked && !still_waiting(tracer, notice))
        return Result::Gone;
    if (named != Device::None)
        return answer_simulated(tracer, notice, named, path, call.flags);
    // A path-only file reads, writes and asks nothing of what it leads to, a device least of
    // all (an open through it, /proc/self/fd/N, is an open again, the simulator's): the
    // kernel's to make, as no other process can install one.
    if (call.flags & O_PATH)
        return reply_continue(tracer, notice);
    return open_for_program(tracer, notice, call, path);
}

} // namespace sim
