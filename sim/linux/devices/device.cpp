// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC's /dev/parport0 (ppdev over parport_pc at 0x378) and /proc/sys/dev/parport:
// an open of any parallel port or printer device gets a file of the simulator's, never a real
// device's; which simulated file a program's fd is; the simulated devices' closes are traced.
#include "linux/opens/path.h"
#include "language.h"
#include "linux/devices/parport_sysctl.h"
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

// Lets go of the held opens that the program no longer has.
void sweep_devices(Tracer& tracer)
{
    std::vector<SimDevice>& devices = tracer.listener.devices;
    std::vector<int> files;
    for (const SimDevice& device : devices)
        files.push_back(device.file.get());
    const std::vector<bool> used = files_in_use(tracer, files);
    size_t i = 0;
    std::erase_if(devices, [&](const SimDevice&) { return !used[i++]; });
    forget_known_fd(tracer.listener);
}

} // namespace

// A thread whose fds cannot be listed is passed over: the namespace's init, undumpable, which
// holds none, and the program's processes can neither be made undumpable nor run what the
// simulator cannot read.
std::vector<bool> files_in_use(Tracer& tracer, const std::vector<int>& files)
{
    std::vector<bool> used(files.size());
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
            for (size_t i = 0; i < files.size(); i++)
                if (!used[i] && syscall(SYS_kcmp, tracee.pid, getpid(), KCMP_FILE, fd, files[i]) == 0)
                    used[i] = true;
        }
    }
    return used;
}

Fd install_device_file(Tracer& tracer, const Notice& notice, const char* path, bool cloexec, bool crowded,
                       Result* answer)
{
    int error = crowded ? EMFILE : 0;
    // The kernel installs no path-only file.
    Fd file(error ? -1 : epoll_create1(EPOLL_CLOEXEC));
    if (!error && !file) {
        tool_error(tracer.session, _("cannot make a file to stand for the simulated %s: %s"), path, strerror(errno));
        *answer = Result::Failed;
        return Fd();
    }
    if (!error)
        error = reply_fd(tracer, notice, file.get(), cloexec);
    if (error != 0 && error != EMFILE && error != ENFILE) {
        tool_error(tracer.session, _("cannot install the simulated %s in the program: %s"), path, strerror(error));
        *answer = Result::Failed;
        return Fd();
    }
    record_open(tracer.session, path, error);
    if (error) {
        *answer = reply(tracer, notice, -error);
        return Fd();
    }
    return file;
}

Result open_device(Tracer& tracer, const Notice& notice, const char* path, bool cloexec)
{
    std::vector<SimDevice>& devices = tracer.listener.devices;
    if (devices.size() >= kDeviceFilesBeforeSweep)
        sweep_devices(tracer);
    // A file of its own for each open, as ppdev's state is the open file's.
    Result answer = Result::Done;
    Fd file = install_device_file(tracer, notice, path, cloexec, devices.size() >= kDeviceFilesMost, &answer);
    if (!file)
        return answer;
    devices.push_back(SimDevice{.file = std::move(file), .mode = IEEE1284_MODE_COMPAT});
    record_device_opened(tracer.session);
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

Found find_file(Tracer& tracer, const Notice& notice, int fd, bool* failed)
{
    *failed = false;
    Listener& listener = tracer.listener;
    if (notice.pid == listener.known_pid && fd == listener.known_fd)
        return listener.known;
    bool missing = false;
    // Each kind's files, compared with the program's fd until one is the same file.
    const auto look = [&](SimFile kind, size_t count, auto file) {
        for (size_t i = 0; i < count; i++) {
            const long same = syscall(SYS_kcmp, notice.pid, getpid(), KCMP_FILE, fd, file(i));
            if (same == 0) {
                listener.known_pid = notice.pid;
                listener.known_fd = fd;
                listener.known = Found{kind, i};
                return 1;
            }
            if (same > 0)
                continue;
            // No such fd in the program, or the thread has gone (its answer goes nowhere).
            if (errno == EBADF)
                missing = true;
            if (errno == EBADF || errno == ESRCH)
                return -1;
            tool_error(tracer.session, _("cannot compare the program's fd %d with the simulated device: %s"), fd,
                       strerror(errno));
            *failed = true;
            return -1;
        }
        return 0;
    };
    const GpioChip& gpio = listener.gpio;
    int found = look(SimFile::Ppdev, listener.devices.size(), [&](size_t i) { return listener.devices[i].file.get(); });
    if (found == 0)
        found = look(SimFile::GpioChip, gpio.opens.size(), [&](size_t i) { return gpio.opens[i].get(); });
    if (found == 0)
        found = look(SimFile::GpioRequest, gpio.requests.size(), [&](size_t i) { return gpio.requests[i].file.get(); });
    if (found > 0)
        return listener.known;
    // None of them: whether the program has such an fd at all, as the kernel's answer says.
    if (found == 0 && syscall(SYS_kcmp, notice.pid, getpid(), KCMP_FILE, fd, listener.fd.get()) < 0 && errno == EBADF)
        missing = true;
    return Found{SimFile::None, 0, missing ? EBADF : 0};
}

Result on_close(Tracer& tracer, const Notice& notice)
{
    bool failed;
    // A request's lines are let go once the program has no fd for it any longer: the simulator
    // looks when it needs to know.
    if (find_file(tracer, notice, int(notice.args[0]), &failed).kind != SimFile::None)
        record_close(tracer.session);
    forget_known_fd(tracer.listener);
    return failed ? Result::Failed : reply_continue(tracer, notice);
}

} // namespace sim
