// SPDX-License-Identifier: GPL-2.0-or-later
// The seccomp filter of a Linux program under the simulator, built with libseccomp when the
// simulator is built (filter_gen.cpp): the simulator loads it as it stands.
#include "linux/seccomp_filter.h"

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <cstring>
#include <linux/filter.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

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
    {"ioctl", Call::Ioctl},     {"dup2", Call::FdsChange},   {"dup3", Call::FdsChange},
    {"close_range", Call::FdsChange}, {"execve", Call::FdsChange}, {"execveat", Call::FdsChange},
    {"kill", Call::GroupKill},
};

constexpr uint32_t kPpdevType = 'p';

long resolve(uint32_t arch, const char* name)
{
    const int nr = seccomp_syscall_resolve_name_arch(arch, name);
    return nr < 0 ? -1 : nr;
}

int add(scmp_filter_ctx ctx, uint32_t action, const char* name, unsigned count,
        const scmp_arg_cmp* args)
{
    const int nr = seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR)
        return 0; // not on this kernel's ABI
    return seccomp_rule_add_array(ctx, action, nr, count, args);
}

int add_rules(scmp_filter_ctx ctx)
{
    const uint32_t trace = SCMP_ACT_TRACE(0);
    // The fd and the ioctl request are ints: only their low 32 bits count.
    const scmp_arg_cmp to_stdout[] = {SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, 1)};
    const scmp_arg_cmp ppdev[] = {SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFF00u, kPpdevType << 8)};
    // pid 0: the caller's process group (a pid_t, an int).
    const scmp_arg_cmp own_group[] = {SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, 0)};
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
        const scmp_arg_cmp* only = write                       ? to_stdout
                                   : t.call == Call::Ioctl     ? ppdev
                                   : t.call == Call::GroupKill ? own_group
                                                               : nullptr;
        if (!rc)
            rc = add(ctx, notified(t.call) ? SCMP_ACT_NOTIFY : trace, t.name, only ? 1 : 0, only);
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

// The filter as the kernel takes it, from libseccomp's own export.
bool export_filter(scmp_filter_ctx ctx, std::vector<sock_filter>& code)
{
    const int file = memfd_create("filter", MFD_CLOEXEC);
    if (file < 0)
        return false;
    bool ok = seccomp_export_bpf(ctx, file) == 0 && lseek(file, 0, SEEK_SET) == 0;
    sock_filter block[256];
    for (ssize_t got; ok && (got = read(file, block, sizeof block)) != 0;) {
        ok = got > 0 && got % sizeof block[0] == 0;
        if (ok)
            code.insert(code.end(), block, block + got / sizeof block[0]);
    }
    const int error = errno;
    close(file);
    errno = error;
    return ok && !code.empty();
}

} // namespace

bool build_filter(std::vector<sock_filter>& code)
{
    // The kernel's support is tried where the filter is loaded (load_filter), not probed
    // here call by call: level 5 is what the filter needs, a listener and its notifications.
    seccomp_api_set(5);
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return false;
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
    if (!rc && !export_filter(ctx, code))
        rc = errno ? -errno : -EINVAL;
    seccomp_release(ctx);
    errno = -rc;
    return rc == 0;
}

std::vector<TracedNumbers> traced_numbers()
{
    std::vector<TracedNumbers> numbers;
    for (const Traced& t : kTraced)
        numbers.push_back(TracedNumbers{resolve(SCMP_ARCH_X86_64, t.name), resolve(SCMP_ARCH_X86, t.name), t.call,
                                        strcmp(t.name, "creat") == 0});
    return numbers;
}

} // namespace sim
