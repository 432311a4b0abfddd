// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC's parallel port device, /dev/parport0 (ppdev over parport_pc, at 0x378),
// and its /proc/sys/dev/parport: opens of any parallel port or printer device are answered
// here, never by a real device, with a file of the simulator's own installed in the program;
// every other open goes on to the kernel. Closes of the device are traced.
#include "linux/opens/path.h"
#include "language.h"
#include "parport_proc.h"
#include "linux/record.h"
#include "linux/loop/tracer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <linux/openat2.h>
#include <linux/parport.h>
#include <memory>
#include <string>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {

namespace {

// Beyond this many opens of the device held, those the program no longer has are let go.
constexpr size_t kHeldBeforeSweep = 16;
constexpr size_t kMostHeld = 256;

// Lets go of the held opens that no thread of the program has an fd for any longer (one only
// in flight over a socket counts as let go). A thread whose fds cannot be listed is passed
// over: the namespace's init, undumpable, which holds none, and the program's processes can
// neither be made undumpable nor run what the simulator cannot read.
void sweep_devices(Tracer& tracer)
{
    std::vector<SimDevice>& devices = tracer.listener.devices;
    std::vector<bool> used(devices.size());
    for (const Tracee& tracee : tracer.tracees) {
        char name[64];
        snprintf(name, sizeof name, "/proc/%d/fd", int(tracee.pid));
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(name), closedir);
        if (!dir)
            continue;
        while (const dirent* entry = readdir(dir.get())) {
            if (entry->d_name[0] == '.')
                continue;
            const int fd = atoi(entry->d_name);
            for (size_t i = 0; i < devices.size(); i++)
                if (!used[i] && syscall(SYS_kcmp, tracee.pid, getpid(), KCMP_FILE, fd, devices[i].file.get()) == 0)
                    used[i] = true;
        }
    }
    size_t i = 0;
    std::erase_if(devices, [&](const SimDevice&) { return !used[i++]; });
    forget_known_fd(tracer.listener);
}

} // namespace

Result open_device(Tracer& tracer, const Notice& notice, const char* path, bool cloexec)
{
    std::vector<SimDevice>& devices = tracer.listener.devices;
    if (devices.size() >= kHeldBeforeSweep)
        sweep_devices(tracer);
    int error = devices.size() >= kMostHeld ? EMFILE : 0;
    // A file of its own for each open, as ppdev's state is the open file's. An epoll instance,
    // on which read and write fail (EINVAL, as ppdev's before PPCLAIM) rather than pretend a
    // transfer; the kernel installs no path-only file.
    Fd file(error ? -1 : epoll_create1(EPOLL_CLOEXEC));
    if (!error && !file) {
        tool_error(tracer.session, _("cannot make a file to stand for the simulated %s: %s"), path, strerror(errno));
        return Result::Failed;
    }
    if (!error)
        error = reply_fd(tracer, notice, file.get(), cloexec);
    if (error != 0 && error != EMFILE && error != ENFILE) {
        tool_error(tracer.session, _("cannot install the simulated %s in the program: %s"), path, strerror(error));
        return Result::Failed;
    }
    record_open(tracer.session, path, error);
    if (error)
        return reply(tracer, notice, -error);
    devices.push_back(SimDevice{.file = std::move(file), .mode = IEEE1284_MODE_COMPAT});
    return Result::Done;
}

// A read-only file of the given contents, an offset of its own for each open.
Result open_contents(Tracer& tracer, const Notice& notice, const char* path, const std::string& text, bool cloexec)
{
    Fd memory(memfd_create("parport0", MFD_CLOEXEC));
    bool ok = bool(memory) && write(memory.get(), text.data(), text.size()) == ssize_t(text.size());
    char name[64];
    snprintf(name, sizeof name, "/proc/self/fd/%d", memory.get());
    Fd reader(ok ? open(name, O_RDONLY | O_CLOEXEC) : -1);
    const int error = reader ? reply_fd(tracer, notice, reader.get(), cloexec) : errno;
    if (error == EMFILE || error == ENFILE) {
        record_open(tracer.session, path, error);
        return reply(tracer, notice, -error);
    }
    if (error) {
        tool_error(tracer.session, _("cannot make the simulated /proc/sys/dev/parport's file: %s"), strerror(error));
        return Result::Failed;
    }
    record_open(tracer.session, path, 0);
    return Result::Done;
}

void forget_known_fd(Listener& listener)
{
    listener.known_pid = 0;
    listener.known_fd = -1;
}

SimDevice* find_device(Tracer& tracer, const Notice& notice, int fd, bool* failed)
{
    *failed = false;
    Listener& listener = tracer.listener;
    if (notice.pid == listener.known_pid && fd == listener.known_fd)
        return &listener.devices[listener.known_device];
    for (SimDevice& device : listener.devices) {
        const long same = syscall(SYS_kcmp, notice.pid, getpid(), KCMP_FILE, fd, device.file.get());
        if (same == 0) {
            listener.known_pid = notice.pid;
            listener.known_fd = fd;
            listener.known_device = size_t(&device - listener.devices.data());
            return &device;
        }
        if (same > 0)
            continue;
        // No such fd in the program, or the thread has gone (its answer goes nowhere).
        if (errno == EBADF || errno == ESRCH)
            return nullptr;
        tool_error(tracer.session, _("cannot compare the program's fd %d with the simulated device: %s"), fd,
                   strerror(errno));
        *failed = true;
        return nullptr;
    }
    return nullptr;
}

Result on_close(Tracer& tracer, const Notice& notice)
{
    bool failed;
    if (find_device(tracer, notice, int(notice.args[0]), &failed))
        record_close(tracer.session);
    forget_known_fd(tracer.listener);
    return failed ? Result::Failed : reply_continue(tracer, notice);
}

} // namespace sim
