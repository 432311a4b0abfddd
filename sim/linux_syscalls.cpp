// The system calls the filter stops at: port permission requests are answered here and never
// reach the kernel; writes to standard output go through and are recorded with their result.
#include "linux_tracer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <linux/audit.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>

#include "linux_filter.h"

namespace sim {

namespace {

// Linux accepts no more than 1024 vectors in one call. The limit also sizes the stack buffer in
// record: 1024 entries of 16 bytes, or 16 KiB.
constexpr size_t kMaxIovecs = 1024;

bool read_memory(pid_t pid, uint64_t address, void* into, size_t size)
{
    if (size == 0)
        return true;
    iovec local{into, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // A partial transfer counts as failure, so callers either have every byte or use none.
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == ssize_t(size);
}

// Appends up to size bytes at address to tracer.bytes.
void append(Tracer& tracer, pid_t pid, uint64_t address, size_t size)
{
    const size_t at = tracer.bytes.size();
    tracer.bytes.resize(at + size);
    if (!read_memory(pid, address, tracer.bytes.data() + at, size))
        tracer.bytes.resize(at);
}

// Collects the bytes the kernel accepted, not those the program offered. With vectors of 10 and 20
// bytes and a result of 15, the parts are 10 and 5, and the loop stops once written reaches 0.
void record(Tracer& tracer, const PendingWrite& write, size_t written)
{
    tracer.bytes.clear();
    if (write.tag == kTagWrite) {
        append(tracer, write.pid, write.args[1], written);
    } else {
        const size_t count = std::min<size_t>(write.args[2], kMaxIovecs);
        const bool compat = write.arch == AUDIT_ARCH_I386;
        // An i386 iovec is two 32-bit words, 8 bytes; the 64-bit one is two 64-bit words, 16
        // bytes.
        const size_t entry = compat ? 8 : 16;
        uint8_t vectors[kMaxIovecs * 16];
        if (!read_memory(write.pid, write.args[1], vectors, count * entry))
            return;
        for (size_t i = 0; i < count && written > 0; i++) {
            uint64_t base = 0, length = 0;
            if (compat) {
                uint32_t pair[2];
                std::copy_n(vectors + i * entry, sizeof pair, reinterpret_cast<uint8_t*>(pair));
                base = pair[0];
                length = pair[1];
            } else {
                std::copy_n(vectors + i * entry, 8, reinterpret_cast<uint8_t*>(&base));
                std::copy_n(vectors + i * entry + 8, 8, reinterpret_cast<uint8_t*>(&length));
            }
            const size_t part = std::min<uint64_t>(length, written);
            append(tracer, write.pid, base, part);
            written -= part;
        }
    }
    // The descriptor can be a constant because the filter traces these calls only when their first
    // argument is 1.
    record_write(tracer.session, 1, tracer.bytes.data(), tracer.bytes.size());
}

bool answer(pid_t pid, long result)
{
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0)
        return false;
    regs.orig_rax = -1; // skipped: the kernel never sees it
    // With the call skipped, this value is what the program gets back: 0 for granted, or a
    // negative errno such as -EPERM, as the kernel itself would return it.
    regs.rax = result;
    return ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0 && ptrace(PTRACE_CONT, pid, nullptr, nullptr) == 0;
}

} // namespace

// Returns false only for a foreign call, with the thread left stopped for the caller to kill. In
// the other cases the thread is resumed here, so the caller must not do it again.
bool on_seccomp_stop(Tracer& tracer, pid_t pid)
{
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_SECCOMP) {
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        return true;
    }
    switch (info.seccomp.ret_data) {
    case kTagIoperm:
    case kTagIopl:
        answer(pid, tracer.options.refuse_port ? -EPERM : 0);
        return true;
    case kTagWrite:
    case kTagWritev: {
        // The arguments are saved now because the exit stop reports only the result. The entry
        // lives until that stop, or until run_linux sees the thread end.
        PendingWrite write{pid, uint16_t(info.seccomp.ret_data), info.arch, {}};
        std::copy_n(info.seccomp.args, 6, write.args);
        tracer.pending.push_back(write);
        // On to the syscall-exit stop, where the result is known.
        ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        return true;
    }
    case kTagForeign: {
        char message[128];
        snprintf(message, sizeof message,
                 "system call %llu of a foreign ABI (arch 0x%x): only x86-64 and i386 calls are followed",
                 (unsigned long long)info.seccomp.nr, info.arch);
        tool_error(tracer.session, message);
        return false;
    }
    default:
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        return true;
    }
}

bool on_syscall_stop(Tracer& tracer, pid_t pid)
{
    __ptrace_syscall_info info{};
    // An entry stop has no result yet, so the pending write is kept and the thread runs on to its
    // exit stop.
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
        info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        return true;
    }
    // A thread has one system call in progress at a time, so its id is enough to find the entry.
    auto write = std::find_if(tracer.pending.begin(), tracer.pending.end(),
                              [pid](const PendingWrite& w) { return w.pid == pid; });
    if (write != tracer.pending.end()) {
        // Failed and empty writes leave no record, but their entry is erased all the same. The
        // memory is read while the thread is still stopped, before it can reuse its buffer.
        if (info.op == PTRACE_SYSCALL_INFO_EXIT && !info.exit.is_error && info.exit.rval > 0)
            record(tracer, *write, size_t(info.exit.rval));
        tracer.pending.erase(write);
    }
    // PTRACE_CONT rather than PTRACE_SYSCALL, so that the thread's next system call stop comes
    // only from the filter.
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    return true;
}

} // namespace sim
