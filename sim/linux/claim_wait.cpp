// PPCLAIM on a port another program holds (--busy): the kernel's sleeps until the holder lets
// go, and a signal ends the sleep with EINTR. Here the call becomes poll(NULL, 0, timeout) for
// the rest of the hold, which needs no memory of the program's, and is turned back into the
// claim's answer at its exit.
#include "linux/record.h"
#include "linux/tracer.h"
#include "session_state.h"

#include <cerrno>
#include <cstdint>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>

namespace sim {

namespace {

constexpr long kPollI386 = 168;

} // namespace

Next wait_for_claim(Tracer& tracer, const SyscallStop& stop, long wait_us)
{
    const bool compat = stop.syscall.compat;
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, stop.pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot read the program's registers", stop.pid) ? Next::Go : Next::Fail;
    Pending claim{stop.pid, Call::Ioctl, compat, {}, false, {}, false, int(stop.args[0])};
    for (int n = 0; n < 3; n++) {
        claim.args[n] = *arg_register(regs, compat, n);
        *arg_register(regs, compat, n) = 0;
    }
    // Whole milliseconds, rounded up: never shorter than the hold.
    *arg_register(regs, compat, 2) = uint64_t((wait_us + 999) / 1000);
    regs.orig_rax = compat ? kPollI386 : SYS_poll;
    if (ptrace(PTRACE_SETREGS, stop.pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot make PPCLAIM wait", stop.pid) ? Next::Go : Next::Fail;
    trace_line(tracer.session.trace, "claim waits\n");
    tracer.pending.push_back(std::move(claim));
    return resume(tracer, stop.pid, PTRACE_SYSCALL) ? Next::Go : Next::Fail;
}

Next finish_claim_wait(Tracer& tracer, pid_t pid, const Pending& claim, long result)
{
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot read the program's registers", pid) ? Next::Go : Next::Fail;
    // Slept to the end: the holder has gone. Otherwise a signal came first, and the kernel's
    // claim would not be restarted.
    DeviceFd* device = result == 0 ? find_device(tracer, pid, claim.fd) : nullptr;
    const int error = device ? 0 : result == 0 ? EBADF : EINTR;
    if (device)
        device->claimed = true;
    for (int n = 0; n < 3; n++)
        *arg_register(regs, claim.compat, n) = claim.args[n];
    regs.rax = -error;
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot answer the program's PPCLAIM", pid) ? Next::Go : Next::Fail;
    record_device(tracer.session, "claim", error);
    return resume(tracer, pid, PTRACE_CONT) ? Next::Go : Next::Fail;
}

} // namespace sim
