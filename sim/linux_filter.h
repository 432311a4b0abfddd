// The seccomp filter of a Linux program under the simulator: it stops, for the tracer, only at
// the system calls that matter (port permission requests and writes to standard output).
#pragma once

#include <cstdint>
#include <seccomp.h>

namespace sim {

// SECCOMP_RET_DATA of each traced call, so that the tracer needs no per-ABI syscall table.
enum FilterTag : uint16_t {
    kTagIoperm = 1,
    kTagIopl,
    kTagWrite,    // write, pwrite64: fd, buffer, count
    kTagWritev,   // writev, pwritev, pwritev2: fd, iovec, count
    kTagForeign,  // a system call of an ABI the tracer does not follow (x32)
};

// Null on failure, errno set.
scmp_filter_ctx build_filter();

} // namespace sim
