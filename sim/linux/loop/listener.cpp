// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's listener: the program's opens, closes and ppdev requests wait in the kernel
// until the simulator, between two ptrace stops, has answered them (SECCOMP_RET_USER_NOTIF).
// One thread serves both, so that every event reaches the trace in the program's order.
#include "linux/loop/tracer.h"
#include "linux/loop/event.h"
#include "linux/wall/fd_passing.h"
#include "language.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/seccomp.h>
#include <sys/epoll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Linux 6.6 and later; older headers lack them.
#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#endif
#ifndef SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP (1UL << 0)
#endif

namespace sim {

namespace {

// What the epoll instance says is ready.
constexpr uint64_t kChildrenEvent = 0, kChannelEvent = 1, kListenerEvent = 2, kOutputEvent = 3;

bool watch(Tracer& tracer, int fd, uint64_t what)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = what;
    if (epoll_ctl(tracer.listener.events.get(), EPOLL_CTL_ADD, fd, &event) == 0)
        return true;
    tool_error(tracer.session, _("cannot watch the program's events (epoll): %s"), strerror(errno));
    return false;
}

// The listener the child sends once its filter is in place (nothing: it failed before).
bool take_listener(Tracer& tracer)
{
    Listener& listener = tracer.listener;
    int fd;
    const ssize_t got = receive_fd(listener.channel.get(), MSG_DONTWAIT, &fd);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    (void)epoll_ctl(listener.events.get(), EPOLL_CTL_DEL, listener.channel.get(), nullptr);
    listener.channel.reset();
    if (fd < 0)
        return true; // the child ended first, and says why on its report pipe
    listener.fd.reset(fd);
    if (!watch(tracer, fd, kListenerEvent))
        return false;
    // The program's thread runs on at once on this CPU when answered, rather than wait to be
    // woken elsewhere. Without it (before Linux 6.6) only slower.
    (void)ioctl(fd, SECCOMP_IOCTL_NOTIF_SET_FLAGS, SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP);
    return true;
}

Result send(Tracer& tracer, const Notice& notice, long value, int error, uint32_t flags)
{
    const Result sent = send_answer(tracer.listener.fd.get(), notice.id, value, error, flags);
    if (sent == Result::Failed)
        tool_error(tracer.session, _("cannot answer the program's system call (thread %d): %s"), int(notice.pid),
                   strerror(errno));
    return sent;
}

Result on_notice(Tracer& tracer)
{
    seccomp_notif request{};
    if (const Result taken = take_notice(tracer.listener.fd.get(), &request); taken != Result::Done) {
        if (taken == Result::Gone)
            return taken; // withdrawn before it was taken: its thread was killed
        tool_error(tracer.session, _("cannot take the program's system call from the filter: %s"), strerror(errno));
        return Result::Failed;
    }
    Notice notice{request.id, pid_t(request.pid), classify(request.data.arch, request.data.nr), {}};
    for (int n = 0; n < 6; n++)
        notice.args[n] = notice.syscall.compat ? uint32_t(request.data.args[n]) : request.data.args[n];
    switch (notice.syscall.call) {
    case Call::Open:
    case Call::Openat:
    case Call::Openat2:
        return on_open(tracer, notice);
    case Call::Close:
        return on_close(tracer, notice);
    case Call::Ioctl:
        // The filter hands over only ppdev's requests and the GPIO chip's.
        if (_IOC_TYPE(unsigned(notice.args[1])) == _IOC_TYPE(GPIO_GET_CHIPINFO_IOCTL))
            return on_gpio(tracer, notice);
        return on_ppdev(tracer, notice);
    case Call::FdsChange:
        forget_known_fd(tracer.listener);
        return reply_continue(tracer, notice);
    case Call::GroupKill:
        return on_group_kill(tracer, notice);
    default:
        tool_error(tracer.session, _("system call %llu (arch 0x%x) at the filter's listener, which answers no such call"),
                   (unsigned long long)request.data.nr, request.data.arch);
        return Result::Failed;
    }
}

// checked: a read held against the call's withdrawal.
Result program_memory(Tracer& tracer, const Notice& notice, uint64_t address, void* data, size_t size, bool write,
                      bool checked = true)
{
    Listener& listener = tracer.listener;
    if (size == 0)
        return Result::Done;
    for (int attempt = 0; attempt < 2; attempt++) {
        if (listener.mem_pid != notice.pid || attempt > 0) {
            char name[64];
            snprintf(name, sizeof name, "/proc/%d/mem", int(notice.pid));
            listener.mem.reset(open(name, O_RDWR | O_CLOEXEC));
            const int error = errno;
            listener.mem_pid = listener.mem ? notice.pid : 0;
            // Else the pid may have been another process's by the time it was opened.
            if (!still_waiting(tracer, notice))
                return Result::Gone;
            if (!listener.mem) {
                tool_error(tracer.session, _("cannot open the program's memory (%s): %s"), name, strerror(error));
                return Result::Failed;
            }
        }
        const ssize_t done = write ? pwrite(listener.mem.get(), data, size, off_t(address))
                                   : pread(listener.mem.get(), data, size, off_t(address));
        // Nothing at all: the file's process has exec'd or ended, and this pid is another image.
        if (done == 0)
            continue;
        // What was read is the waiting call's only if the call still waits.
        if (!write && checked && !still_waiting(tracer, notice))
            return Result::Gone;
        return done == ssize_t(size) ? Result::Done : Result::Fault;
    }
    return Result::Fault;
}

} // namespace

void keep_to_one_cpu()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    const int cpu = sched_getcpu();
    if (cpu < 0 || !CPU_ISSET(cpu, &allowed))
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    (void)sched_setaffinity(0, sizeof one, &one); // refused (a cpuset): only slower
}

bool listen_to_child(Tracer& tracer, int channel)
{
    Listener& listener = tracer.listener;
    listener.channel.reset(channel);
    // A stop of a tracee is then a readable fd beside the listener. SIGCHLD ignored would
    // mean no such signal, and children reaped unseen.
    signal(SIGCHLD, SIG_DFL);
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    if (sigprocmask(SIG_BLOCK, &children, nullptr) != 0) {
        tool_error(tracer.session, _("cannot block SIGCHLD: %s"), strerror(errno));
        return false;
    }
    listener.children.reset(signalfd(-1, &children, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!listener.children) {
        tool_error(tracer.session, _("cannot make a signalfd for SIGCHLD: %s"), strerror(errno));
        return false;
    }
    listener.events.reset(epoll_create1(EPOLL_CLOEXEC));
    if (!listener.events) {
        tool_error(tracer.session, _("cannot watch the program's events (epoll): %s"), strerror(errno));
        return false;
    }
    return watch(tracer, listener.children.get(), kChildrenEvent) &&
           watch(tracer, listener.channel.get(), kChannelEvent) && watch(tracer, tracer.output->progress, kOutputEvent);
}

pid_t next_change(Tracer& tracer, Event* event)
{
    Listener& listener = tracer.listener;
    for (;;) {
        // A stop or an end since the last look: SIGCHLD was taken before, so none is missed.
        if (listener.check_children) {
            int wstatus;
            pid_t who = waitpid(-1, &wstatus, __WALL | WNOHANG);
            // None stopped yet: a tracee let go from a stop runs on this CPU once the simulator
            // gives way, and in a loop of port instructions stops again at once. Looked for then,
            // before any wait, its next stop costs no wake-up, nor a wait and a read of SIGCHLD.
            // Only once none is left: those stopped meanwhile come first, or a thread whose
            // stops come at once would keep the others waiting for ever.
            if (who == 0 && listener.resumed) {
                sched_yield();
                who = waitpid(-1, &wstatus, __WALL | WNOHANG);
            }
            listener.resumed = false;
            if (who > 0) {
                *event = decode_wait(who, wstatus);
                // Its pid may come back as another process's.
                if (is_end(*event))
                    forget_known_fd(listener);
            }
            if (who != 0)
                return who;
            listener.check_children = false;
        }
        epoll_event ready[4];
        output_release(*tracer.output); // the relay's turn while nothing else happens
        const int count = epoll_wait(listener.events.get(), ready, 4, -1);
        const int error = errno;
        output_take(*tracer.output);
        if (count < 0 && error != EINTR) {
            errno = error;
            return -1;
        }
        for (int i = 0; i < count; i++) {
            const uint64_t what = ready[i].data.u64;
            if (what == kChildrenEvent) {
                signalfd_siginfo info;
                (void)!read(listener.children.get(), &info, sizeof info);
                listener.check_children = true;
            } else if (what == kOutputEvent) {
                uint64_t moved;
                (void)!read(tracer.output->progress, &moved, sizeof moved);
                if (!tracer.held_writes.empty() && release_held_writes(tracer, false) == Result::Failed)
                    return 0;
            } else if (what == kChannelEvent) {
                if (!take_listener(tracer))
                    return 0;
            } else if (ready[i].events & EPOLLIN) {
                if (on_notice(tracer) == Result::Failed)
                    return 0;
            } else { // no process left under the filter
                (void)epoll_ctl(listener.events.get(), EPOLL_CTL_DEL, listener.fd.get(), nullptr);
            }
        }
    }
}

Result reply(Tracer& tracer, const Notice& notice, long result)
{
    return result < 0 ? send(tracer, notice, 0, int(result), 0) : send(tracer, notice, result, 0, 0);
}

Result reply_continue(Tracer& tracer, const Notice& notice)
{
    return send(tracer, notice, 0, 0, SECCOMP_USER_NOTIF_FLAG_CONTINUE);
}

int reply_fd(Tracer& tracer, const Notice& notice, int file, bool cloexec)
{
    if (add_fd(tracer.listener.fd.get(), notice.id, file, cloexec) != Result::Failed)
        return 0;
    return errno;
}

int install_fd(Tracer& tracer, const Notice& notice, int file, bool cloexec)
{
    return add_fd_only(tracer.listener.fd.get(), notice.id, file, cloexec);
}

bool still_waiting(Tracer& tracer, const Notice& notice)
{
    return notice_valid(tracer.listener.fd.get(), notice.id);
}

Result read_program(Tracer& tracer, const Notice& notice, uint64_t address, void* into, size_t size)
{
    return program_memory(tracer, notice, address, into, size, false);
}

Result read_program_taken(Tracer& tracer, const Notice& notice, uint64_t address, void* into, size_t size)
{
    return program_memory(tracer, notice, address, into, size, false, false);
}

Result write_program(Tracer& tracer, const Notice& notice, uint64_t address, const void* from, size_t size)
{
    return program_memory(tracer, notice, address, const_cast<void*>(from), size, true);
}

} // namespace sim
