// SPDX-License-Identifier: GPL-2.0-or-later
// The calls that act on the program, and what their errors mean.
#include "linux/loop/program.h"

#include <cerrno>
#include <cstddef>
#include <elf.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>

namespace sim {

namespace {

// A stopped thread that is no longer there answers ESRCH.
Result traced(long result)
{
    if (result >= 0)
        return Result::Done;
    return errno == ESRCH ? Result::Gone : Result::Failed;
}

// A held call that its thread's death withdrew answers ENOENT.
Result held(int result)
{
    if (result >= 0)
        return Result::Done;
    return errno == ENOENT ? Result::Gone : Result::Failed;
}

Result memory_error()
{
    return errno == ESRCH ? Result::Gone : errno == EFAULT ? Result::Fault : Result::Failed;
}

} // namespace

Result get_registers(pid_t pid, user_regs_struct* regs)
{
    return traced(ptrace(PTRACE_GETREGS, pid, nullptr, regs));
}

Result set_registers(pid_t pid, const user_regs_struct& regs)
{
    return traced(ptrace(PTRACE_SETREGS, pid, nullptr, &regs));
}

Result set_registers_to_rip(pid_t pid, const user_regs_struct& regs)
{
    // The kernel's 64-bit code segment: PTRACE_SETREGSET lays the registers out as
    // user_regs_struct for a thread stopped in it, and as the i386 ones in any other.
    constexpr uint64_t kUserCode64 = 0x33;
    if (regs.cs != kUserCode64)
        return set_registers(pid, regs);
    iovec part{const_cast<user_regs_struct*>(&regs), offsetof(user_regs_struct, rip) + sizeof regs.rip};
    return traced(ptrace(PTRACE_SETREGSET, pid, reinterpret_cast<void*>(NT_PRSTATUS), &part));
}

Result set_return_value(pid_t pid, long value)
{
    return traced(ptrace(PTRACE_POKEUSER, pid, reinterpret_cast<void*>(offsetof(user, regs.rax)),
                         reinterpret_cast<void*>(value)));
}

Result restart(pid_t pid, int request, int sig)
{
    return traced(ptrace(__ptrace_request(request), pid, nullptr, reinterpret_cast<void*>(long(sig))));
}

Result call_info(pid_t pid, __ptrace_syscall_info* info)
{
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof *info, info) > 0)
        return Result::Done;
    return errno == ESRCH ? Result::Gone : Result::Failed;
}

Result signal_info(pid_t pid, siginfo_t* info)
{
    return traced(ptrace(PTRACE_GETSIGINFO, pid, nullptr, info));
}

Result event_message(pid_t pid, unsigned long* message)
{
    return traced(ptrace(PTRACE_GETEVENTMSG, pid, nullptr, message));
}

Result set_trace_options(pid_t pid, long options)
{
    return traced(ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)));
}

Result read_memory(pid_t pid, uint64_t address, void* into, size_t size)
{
    if (size == 0)
        return Result::Done;
    iovec local{into, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got == ssize_t(size))
        return Result::Done;
    if (got >= 0)
        errno = EFAULT; // the rest is not mapped
    return memory_error();
}

Result read_memory_start(pid_t pid, uint64_t address, void* into, size_t size, size_t* got)
{
    iovec local{into, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    ssize_t done = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (done <= 0) {
        const size_t page_rest = 4096 - (address & 4095);
        remote.iov_len = local.iov_len = page_rest < size ? page_rest : size;
        done = process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (done < 0)
            return memory_error();
        if (done == 0)
            return Result::Fault;
    }
    *got = size_t(done);
    return Result::Done;
}

Result take_notice(int listener, seccomp_notif* notice)
{
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, notice) == 0)
        return Result::Done;
    return errno == ENOENT || errno == EINTR ? Result::Gone : Result::Failed;
}

Result send_answer(int listener, uint64_t id, long value, int error, uint32_t flags)
{
    seccomp_notif_resp response{id, value, error, flags};
    return held(ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response));
}

Result add_fd(int listener, uint64_t id, int file, bool cloexec)
{
    seccomp_notif_addfd addfd{id, SECCOMP_ADDFD_FLAG_SEND, uint32_t(file), 0, cloexec ? unsigned(O_CLOEXEC) : 0};
    return held(ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addfd));
}

int add_fd_only(int listener, uint64_t id, int file, bool cloexec)
{
    seccomp_notif_addfd addfd{id, 0, uint32_t(file), 0, cloexec ? unsigned(O_CLOEXEC) : 0};
    return ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addfd);
}

bool notice_valid(int listener, uint64_t id)
{
    return ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

} // namespace sim
