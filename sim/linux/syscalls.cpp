// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls the filter stops at, placed by architecture and number: port permission
// requests are answered here and never reach the kernel; writes to standard output go through,
// their bytes passed on by the relay at their return. The device's calls wait at the filter's
// listener instead (listener.cpp).
#include "linux/record.h"
#include "language.h"
#include "linux/tracer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <unistd.h>

namespace sim {

namespace {

// Its bytes came through the relay, which knows what the real output made of them: the
// program hears of a full disk or a closed pipe from its own write, as it would without us.
Next finish_write(Tracer& tracer, pid_t pid, const Pending& write, const __ptrace_syscall_info& info)
{
    const long result = info.op == PTRACE_SYSCALL_INFO_EXIT ? long(info.exit.rval) : 0;
    int sig;
    const long seen = output_after_write(*tracer.output, write.output_mark, result, &sig);
    if (seen != result && ptrace(PTRACE_POKEUSER, pid, reinterpret_cast<void*>(offsetof(user, regs.rax)),
                                 reinterpret_cast<void*>(seen)) != 0)
        return ptrace_failed(tracer, _("cannot answer the program's system call"), pid) ? Next::Go : Next::Fail;
    if (sig) {
        const Tracee* tracee = find_tracee(tracer, pid);
        syscall(SYS_tgkill, tracee ? tracee->tgid : pid, pid, sig);
    }
    return resume(tracer, pid, PTRACE_CONT) ? Next::Go : Next::Fail;
}

Next on_port_permission(Tracer& tracer, const SyscallStop& stop)
{
    const int error = tracer.options.refuse_port ? EPERM : 0;
    if (stop.syscall.call == Call::Ioperm)
        record_ioperm(tracer.session, stop.args[0], stop.args[1], int(stop.args[2]), error);
    else
        record_iopl(tracer.session, unsigned(stop.args[0]), error);
    return answer(tracer, stop.pid, -error) ? Next::Go : Next::Fail;
}

Next on_write(Tracer& tracer, const SyscallStop& stop)
{
    // The filter stops only at fd 1, but another filter of the program's may stop at any.
    if ((stop.args[0] & 0xFFFFFFFFu) != 1)
        return resume(tracer, stop.pid, PTRACE_CONT) ? Next::Go : Next::Fail;
    Pending write{stop.pid, stop.syscall.call, stop.syscall.compat, {}, output_mark(*tracer.output)};
    std::copy_n(stop.args, 6, write.args);
    tracer.pending.push_back(std::move(write));
    // On to the syscall-exit stop, where the result is known.
    return resume(tracer, stop.pid, PTRACE_SYSCALL) ? Next::Go : Next::Fail;
}

} // namespace

bool read_memory(pid_t pid, uint64_t address, void* into, size_t size)
{
    if (size == 0)
        return true;
    iovec local{into, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got >= 0 && got < ssize_t(size))
        errno = EFAULT; // the rest is not mapped
    return got == ssize_t(size);
}

bool write_memory(pid_t pid, uint64_t address, const void* from, size_t size)
{
    iovec local{const_cast<void*>(from), size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return process_vm_writev(pid, &local, 1, &remote, 1, 0) == ssize_t(size);
}

bool ptrace_failed(Tracer& tracer, const char* what, pid_t pid)
{
    if (gone(errno))
        return true;
    tool_error(tracer.session, _("%s (thread %d): %s"), what, int(pid), strerror(errno));
    return false;
}

bool resume(Tracer& tracer, pid_t pid, int request, int sig)
{
    if (ptrace(__ptrace_request(request), pid, nullptr, reinterpret_cast<void*>(long(sig))) == 0)
        return true;
    return ptrace_failed(tracer, _("cannot resume the program"), pid);
}

bool answer(Tracer& tracer, pid_t pid, long result)
{
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, _("cannot read the program's registers"), pid);
    regs.orig_rax = -1; // skipped: the kernel never sees it
    regs.rax = result;
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, _("cannot answer the program's system call"), pid);
    return resume(tracer, pid, PTRACE_CONT);
}

void signal_after_call(Tracer& tracer, pid_t pid)
{
    const int sig = tracer.options.signal;
    if (sig == SIGKILL) {
        kill(pid, SIGKILL);
        return;
    }
    const Tracee* tracee = find_tracee(tracer, pid);
    syscall(SYS_tgkill, tracee ? tracee->tgid : pid, pid, sig);
}

Next on_seccomp_stop(Tracer& tracer, pid_t pid)
{
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
        return ptrace_failed(tracer, _("cannot read the program's system call"), pid) ? Next::Go : Next::Fail;
    if (info.op != PTRACE_SYSCALL_INFO_SECCOMP) {
        tool_error(tracer.session, _("a seccomp stop without its system call"));
        return Next::Fail;
    }
    const Syscall syscall = classify(info.arch, info.seccomp.nr);
    // An i386 call's arguments are 32 bits, whatever the registers' upper halves hold.
    if (syscall.compat)
        for (uint64_t& arg : info.seccomp.args)
            arg &= 0xFFFFFFFFu;
    const SyscallStop stop{pid, syscall, info.seccomp.args};
    switch (stop.syscall.call) {
    case Call::Ioperm:
    case Call::Iopl:
        return on_port_permission(tracer, stop);
    case Call::Write:
    case Call::Writev:
        return on_write(tracer, stop);
    case Call::Open:
    case Call::Openat:
    case Call::Openat2:
    case Call::Close:
    case Call::Ioctl:
    case Call::FdsChange:
        // Ours let it through (what it answers waits at the listener instead): a filter of the
        // program's own stopped at it, an ioctl of another driver's.
        return resume(tracer, pid, PTRACE_CONT) ? Next::Go : Next::Fail;
    case Call::Foreign:
        tool_error(tracer.session,
                   _("system call %llu of a foreign ABI (arch 0x%x): only x86-64 and i386 calls are followed"),
                   (unsigned long long)info.seccomp.nr, info.arch);
        return Next::Fail;
    default:
        // Another filter's stop (the program's own): letting it through unexamined could let
        // anything through, so the run ends.
        tool_error(tracer.session,
                   _("the program stopped at system call %llu (arch 0x%x), which the simulator does "
                   "not follow: a seccomp filter of its own?"),
                   (unsigned long long)info.seccomp.nr, info.arch);
        return Next::Fail;
    }
}

Next on_syscall_stop(Tracer& tracer, pid_t pid)
{
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
        return ptrace_failed(tracer, _("cannot read the program's system call"), pid) ? Next::Go : Next::Fail;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
        return resume(tracer, pid, PTRACE_SYSCALL) ? Next::Go : Next::Fail;
    auto call = std::find_if(tracer.pending.begin(), tracer.pending.end(),
                             [pid](const Pending& p) { return p.pid == pid; });
    if (call == tracer.pending.end())
        return resume(tracer, pid, PTRACE_CONT) ? Next::Go : Next::Fail;
    const Pending done = std::move(*call);
    tracer.pending.erase(call);
    return finish_write(tracer, pid, done, info);
}

} // namespace sim
