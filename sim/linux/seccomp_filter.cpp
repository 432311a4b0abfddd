#include "linux/seccomp_filter.h"

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>

namespace sim {

namespace {

struct Traced {
    const char* name;
    Call call;
};

// Every call the filter stops at, in both ABIs.
constexpr Traced kTraced[] = {
    {"ioperm", Call::Ioperm},   {"iopl", Call::Iopl},        {"write", Call::Write},
    {"pwrite64", Call::Write},  {"writev", Call::Writev},    {"pwritev", Call::Writev},
    {"pwritev2", Call::Writev}, {"open", Call::Open},        {"creat", Call::Open},
    {"openat", Call::Openat},   {"openat2", Call::Openat2},  {"close", Call::Close},
    {"ioctl", Call::Ioctl},
};
constexpr size_t kCount = sizeof kTraced / sizeof kTraced[0];

constexpr uint64_t kX32Bit = 0x40000000;
constexpr uint32_t kPpdevType = 'p';

// Numbers resolved once, -1 where the ABI has no such call.
struct Numbers {
    long native[kCount];
    long compat[kCount];
    bool ready = false;
};

Numbers numbers;

long resolve(uint32_t arch, const char* name)
{
    const int nr = seccomp_syscall_resolve_name_arch(arch, name);
    return nr < 0 ? -1 : nr;
}

void resolve_numbers()
{
    if (numbers.ready)
        return;
    for (size_t i = 0; i < kCount; i++) {
        numbers.native[i] = resolve(SCMP_ARCH_X86_64, kTraced[i].name);
        numbers.compat[i] = resolve(SCMP_ARCH_X86, kTraced[i].name);
    }
    numbers.ready = true;
}

int add(scmp_filter_ctx ctx, uint32_t action, const char* name, unsigned count,
        const scmp_arg_cmp* args)
{
    const int nr = seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR)
        return 0; // not on this kernel's ABI
    return seccomp_rule_add_array(ctx, action, nr, count, args);
}

// What would take the program out of the simulator's sight: a child it does not trace
// (CLONE_UNTRACED, or clone3, whose flags a filter cannot see: libc falls back to clone), a
// tracer of the program's own, memory the simulator cannot read (undumpable, memfd_secret).
int add_denials(scmp_filter_ctx ctx)
{
    const scmp_arg_cmp untraced[] = {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_UNTRACED, CLONE_UNTRACED)};
    // The option is an int: only its low 32 bits count.
    const scmp_arg_cmp dumpable[] = {SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, PR_SET_DUMPABLE)};
    int rc = add(ctx, SCMP_ACT_ERRNO(EPERM), "clone", 1, untraced);
    if (!rc)
        rc = add(ctx, SCMP_ACT_ERRNO(ENOSYS), "clone3", 0, nullptr);
    if (!rc)
        rc = add(ctx, SCMP_ACT_ERRNO(EPERM), "ptrace", 0, nullptr);
    if (!rc)
        rc = add(ctx, SCMP_ACT_ERRNO(EPERM), "prctl", 1, dumpable);
    if (!rc)
        rc = add(ctx, SCMP_ACT_ERRNO(ENOSYS), "memfd_secret", 0, nullptr);
    return rc;
}

int add_rules(scmp_filter_ctx ctx)
{
    const uint32_t trace = SCMP_ACT_TRACE(0);
    // The fd and the ioctl request are ints: only their low 32 bits count.
    const scmp_arg_cmp to_stdout[] = {SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, 1)};
    const scmp_arg_cmp ppdev[] = {SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFF00u, kPpdevType << 8)};
    const scmp_arg_cmp typing[] = {SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, TIOCSTI)};
    const scmp_arg_cmp console[] = {SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, TIOCLINUX)};
    // A listener of the program's own could let a call it was notified of go on to the
    // kernel, past this filter: no such listener. The operation is an unsigned int too.
    const scmp_arg_cmp listener[] = {SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, SECCOMP_SET_MODE_FILTER),
                                     SCMP_A1(SCMP_CMP_MASKED_EQ, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                                             SECCOMP_FILTER_FLAG_NEW_LISTENER)};
    int rc = 0;
    // The stops are those the tracer places: writes to standard output only, ppdev requests
    // only, the others whatever their arguments.
    for (const Traced& t : kTraced) {
        const bool write = t.call == Call::Write || t.call == Call::Writev;
        const scmp_arg_cmp* only = write ? to_stdout : t.call == Call::Ioctl ? ppdev : nullptr;
        if (!rc)
            rc = add(ctx, trace, t.name, only ? 1 : 0, only);
    }
    if (!rc)
        rc = add(ctx, SCMP_ACT_ERRNO(EPERM), "ioctl", 1, typing);
    if (!rc)
        rc = add(ctx, SCMP_ACT_ERRNO(EPERM), "ioctl", 1, console);
    if (!rc)
        rc = add(ctx, SCMP_ACT_ERRNO(EPERM), "seccomp", 2, listener);
    // Its opens and writes would bypass the filter: as if this kernel had no io_uring, so
    // that a program falls back to plain calls.
    if (!rc)
        rc = add(ctx, SCMP_ACT_ERRNO(ENOSYS), "io_uring_setup", 0, nullptr);
    return rc;
}

} // namespace

Syscall classify(uint32_t arch, uint64_t nr)
{
    resolve_numbers();
    Syscall syscall;
    const long* table;
    if (arch == AUDIT_ARCH_X86_64 && !(nr & kX32Bit)) {
        table = numbers.native;
    } else if (arch == AUDIT_ARCH_I386) {
        table = numbers.compat;
        syscall.compat = true;
    } else {
        syscall.call = Call::Foreign;
        return syscall;
    }
    for (size_t i = 0; i < kCount; i++) {
        if (table[i] >= 0 && uint64_t(table[i]) == nr) {
            syscall.call = kTraced[i].call;
            syscall.creat = kTraced[i].name[0] == 'c' && kTraced[i].call == Call::Open;
            return syscall;
        }
    }
    return syscall;
}

long openat_number(bool compat)
{
    resolve_numbers();
    for (size_t i = 0; i < kCount; i++)
        if (kTraced[i].call == Call::Openat)
            return compat ? numbers.compat[i] : numbers.native[i];
    return -1;
}

long sched_yield_number(bool compat)
{
    static const long native = resolve(SCMP_ARCH_X86_64, "sched_yield");
    static const long i386 = resolve(SCMP_ARCH_X86, "sched_yield");
    return compat ? i386 : native;
}

scmp_filter_ctx build_filter()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return nullptr;
    // 32-bit calls (int 0x80) of a 64-bit program are filtered too, so that no ioperm or iopl
    // can slip past; calls of any other ABI (x32) stop for the tracer, which ends the run.
    int rc = seccomp_arch_add(ctx, SCMP_ARCH_X86);
    if (rc == -EEXIST)
        rc = 0;
    if (!rc)
        rc = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_TRACE(0));
    if (!rc)
        rc = add_rules(ctx);
    if (!rc)
        rc = add_denials(ctx);
    if (rc) {
        seccomp_release(ctx);
        errno = -rc;
        return nullptr;
    }
    return ctx;
}

} // namespace sim
