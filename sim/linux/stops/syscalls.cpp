// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls the filter stops at, by architecture and number: port permission requests
// answered here, never by the kernel; writes to standard output let through, their bytes passed
// on by the relay at their return. The device's calls wait at the listener instead.
#include "linux/record.h"
#include "language.h"
#include "linux/loop/tracer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <unistd.h>

namespace sim {

namespace {

// The program's write answered as the real output took its bytes, and resumed.
Result complete_write(Tracer& tracer, pid_t pid, long result, long seen, int sig)
{
    if (seen != result) {
        const Result set = set_return_value(pid, seen);
        if (set != Result::Done)
            return reported(tracer, set, N_("cannot answer the program's system call"), pid);
    }
    if (sig) {
        const Tracee* tracee = find_tracee(tracer, pid);
        syscall(SYS_tgkill, tracee ? tracee->tgid : pid, pid, sig);
    }
    return resume(tracer, pid, PTRACE_CONT);
}

// Its bytes come through the relay, which knows what the real output made of them: the
// program hears of a full disk or a closed pipe from its own write, as it would without us.
// While the real output holds them up, the write is held at its exit, as it would wait.
Result finish_write(Tracer& tracer, pid_t pid, const Pending& write, const __ptrace_syscall_info& info)
{
    const long result = info.op == PTRACE_SYSCALL_INFO_EXIT ? long(info.exit.rval) : 0;
    long seen;
    int sig;
    if (!output_after_write(*tracer.output, write.output_mark, result, &seen, &sig)) {
        tracer.held_writes.push_back(HeldWrite{pid, write.output_mark, result});
        return Result::Done;
    }
    return complete_write(tracer, pid, result, seen, sig);
}

Result on_port_permission(Tracer& tracer, const SyscallStop& stop)
{
    const int error = tracer.options.refuse_port ? EPERM : 0;
    if (stop.syscall.call == Call::Ioperm)
        record_ioperm(tracer.session, stop.args[0], stop.args[1], int(stop.args[2]), error);
    else
        record_iopl(tracer.session, unsigned(stop.args[0]), error);
    return answer(tracer, stop.pid, -error);
}

Result on_write(Tracer& tracer, const SyscallStop& stop)
{
    // The filter stops only at fd 1, but another filter of the program's may stop at any.
    if ((stop.args[0] & 0xFFFFFFFFu) != 1)
        return resume(tracer, stop.pid, PTRACE_CONT);
    Pending write{stop.pid, stop.syscall.call, stop.syscall.compat, {}, output_mark(*tracer.output)};
    std::copy_n(stop.args, 6, write.args);
    tracer.pending.push_back(std::move(write));
    // On to the syscall-exit stop, where the result is known.
    return resume(tracer, stop.pid, PTRACE_SYSCALL);
}

} // namespace

Result reported(Tracer& tracer, Result result, const char* what, pid_t pid)
{
    if (result == Result::Failed)
        tool_error(tracer.session, _("%s (thread %d): %s"), _(what), int(pid), strerror(errno));
    return result;
}

Result resume(Tracer& tracer, pid_t pid, int request, int sig)
{
    const Result result = restart(pid, request, sig);
    tracer.listener.resumed = tracer.listener.resumed || result == Result::Done;
    return reported(tracer, result, N_("cannot resume the program"), pid);
}

Result answer(Tracer& tracer, pid_t pid, long result)
{
    user_regs_struct regs{};
    if (const Result got = get_registers(pid, &regs); got != Result::Done)
        return reported(tracer, got, N_("cannot read the program's registers"), pid);
    regs.orig_rax = -1; // skipped: the kernel never sees it
    regs.rax = result;
    if (const Result set = set_registers_to_rip(pid, regs); set != Result::Done)
        return reported(tracer, set, N_("cannot answer the program's system call"), pid);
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

Result on_seccomp_stop(Tracer& tracer, pid_t pid)
{
    __ptrace_syscall_info info{};
    if (const Result got = call_info(pid, &info); got != Result::Done)
        return reported(tracer, got, N_("cannot read the program's system call"), pid);
    if (info.op != PTRACE_SYSCALL_INFO_SECCOMP) {
        tool_error(tracer.session, _("a seccomp stop without its system call"));
        return Result::Failed;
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
    case Call::GroupKill:
        // Ours let it through (what it answers waits at the listener instead): a filter of the
        // program's own stopped at it, an ioctl of another driver's.
        return resume(tracer, pid, PTRACE_CONT);
    case Call::Foreign:
        tool_error(tracer.session,
                   _("system call %llu of a foreign ABI (arch 0x%x): only x86-64 and i386 calls are followed"),
                   (unsigned long long)info.seccomp.nr, info.arch);
        return Result::Failed;
    default:
        // Another filter's stop (the program's own): letting it through unexamined could let
        // anything through, so the run ends.
        tool_error(tracer.session,
                   _("the program stopped at system call %llu (arch 0x%x), which the simulator does "
                   "not follow: a seccomp filter of its own?"),
                   (unsigned long long)info.seccomp.nr, info.arch);
        return Result::Failed;
    }
}

Result release_held_writes(Tracer& tracer, bool all)
{
    for (size_t i = 0; i < tracer.held_writes.size();) {
        const HeldWrite write = tracer.held_writes[i];
        long seen = write.result;
        int sig = 0;
        if (!all && !output_after_write(*tracer.output, write.output_mark, write.result, &seen, &sig)) {
            i++;
            continue;
        }
        tracer.held_writes.erase(tracer.held_writes.begin() + long(i));
        if (complete_write(tracer, write.pid, write.result, seen, sig) == Result::Failed)
            return Result::Failed;
    }
    return Result::Done;
}

Result on_syscall_stop(Tracer& tracer, pid_t pid)
{
    __ptrace_syscall_info info{};
    if (const Result got = call_info(pid, &info); got != Result::Done)
        return reported(tracer, got, N_("cannot read the program's system call"), pid);
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
        return resume(tracer, pid, PTRACE_SYSCALL);
    auto call = std::find_if(tracer.pending.begin(), tracer.pending.end(),
                             [pid](const Pending& p) { return p.pid == pid; });
    if (call == tracer.pending.end())
        return resume(tracer, pid, PTRACE_CONT);
    const Pending done = std::move(*call);
    tracer.pending.erase(call);
    return finish_write(tracer, pid, done, info);
}

} // namespace sim
