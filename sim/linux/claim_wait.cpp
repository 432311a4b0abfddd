// PPCLAIM on a port another program holds (--busy): the kernel's sleeps until the holder lets
// go, and a signal ends the sleep with EINTR. Here the call becomes a nanosleep for the rest of
// the hold, and is turned back into the claim's answer at its exit.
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

constexpr long kNanosleepI386 = 162;
constexpr size_t kRedZone = 128;

} // namespace

Next wait_for_claim(Tracer& tracer, const SyscallStop& stop, long wait_us)
{
    const bool compat = stop.syscall.compat;
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, stop.pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot read the program's registers", stop.pid) ? Next::Go : Next::Fail;
    // The time to sleep, below the stack's red zone, in the layout of the call's ABI.
    const uint64_t scratch = (regs.rsp - kRedZone - 16) & ~uint64_t(15);
    const int64_t wide[2] = {wait_us / 1000000, wait_us % 1000000 * 1000};
    const int32_t narrow[2] = {int32_t(wide[0]), int32_t(wide[1])};
    const bool written = compat ? scratch <= UINT32_MAX && write_memory(stop.pid, scratch, narrow, sizeof narrow)
                                : write_memory(stop.pid, scratch, wide, sizeof wide);
    if (!written) {
        tool_error(tracer.session, "cannot make PPCLAIM wait for the busy port: the program's stack is out of reach");
        return Next::Fail;
    }
    Pending claim{stop.pid, Call::Ioctl, compat, {*arg_register(regs, compat, 0), *arg_register(regs, compat, 1)}, false, {}, false,
                  int(stop.args[0])};
    regs.orig_rax = compat ? kNanosleepI386 : SYS_nanosleep;
    *arg_register(regs, compat, 0) = scratch;
    *arg_register(regs, compat, 1) = 0;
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
    *arg_register(regs, claim.compat, 0) = claim.args[0];
    *arg_register(regs, claim.compat, 1) = claim.args[1];
    regs.rax = -error;
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot answer the program's PPCLAIM", pid) ? Next::Go : Next::Fail;
    record_device(tracer.session, "claim", error);
    return resume(tracer, pid, PTRACE_CONT) ? Next::Go : Next::Fail;
}

} // namespace sim
