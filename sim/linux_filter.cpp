#include "linux_filter.h"

#include <cerrno>

namespace sim {

namespace {

int trace_for_stdout(scmp_filter_ctx ctx, const char* name, uint16_t tag)
{
    const int nr = seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR)
        return 0; // not on this kernel's ABI
    // The fd is an int: only its low 32 bits count.
    return seccomp_rule_add(ctx, SCMP_ACT_TRACE(tag), nr, 1, SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, 1));
}

} // namespace

scmp_filter_ctx build_filter()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return nullptr;
    // 32-bit calls (int 0x80) of a 64-bit program are filtered too, so that no ioperm or iopl
    // can slip past; x32 calls stop the run.
    int rc = seccomp_arch_add(ctx, SCMP_ARCH_X86);
    if (rc == -EEXIST)
        rc = 0;
    if (!rc)
        rc = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_TRACE(kTagForeign));
    if (!rc)
        rc = seccomp_rule_add(ctx, SCMP_ACT_TRACE(kTagIoperm), SCMP_SYS(ioperm), 0);
    if (!rc)
        rc = seccomp_rule_add(ctx, SCMP_ACT_TRACE(kTagIopl), SCMP_SYS(iopl), 0);
    if (!rc)
        rc = trace_for_stdout(ctx, "write", kTagWrite);
    if (!rc)
        rc = trace_for_stdout(ctx, "pwrite64", kTagWrite);
    if (!rc)
        rc = trace_for_stdout(ctx, "writev", kTagWritev);
    if (!rc)
        rc = trace_for_stdout(ctx, "pwritev", kTagWritev);
    if (!rc)
        rc = trace_for_stdout(ctx, "pwritev2", kTagWritev);
    if (rc) {
        seccomp_release(ctx);
        errno = -rc;
        return nullptr;
    }
    return ctx;
}

} // namespace sim
