// SPDX-License-Identifier: GPL-2.0-or-later
// The filter as the simulator uses it at run time: built when the simulator was (filter_code.cpp),
// loaded by the child with a listener, and the calls it stops at told apart by number.
#include "linux/filter/seccomp_filter.h"

#include "linux/wall/fd_passing.h"

#include <cerrno>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr uint64_t kX32Bit = 0x40000000;

} // namespace

int load_filter(int channel)
{
    sock_fprog program{static_cast<unsigned short>(kFilterLength), const_cast<sock_filter*>(kFilterCode)};
    // Once the simulator has taken a call, only SIGKILL may interrupt the wait: a signal the
    // simulator sends right after an access then arrives as the call returns, not before.
    long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                            SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV, &program);
    if (listener < 0 && errno == EINVAL) // a kernel before 5.19
        listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (listener < 0)
        return errno;
    // The kernel makes it close-on-exec: the program never holds it.
    return send_fd(channel, int(listener)) ? 0 : errno;
}

Syscall classify(uint32_t arch, uint64_t nr)
{
    Syscall syscall;
    bool native = false;
    if (arch == AUDIT_ARCH_X86_64 && !(nr & kX32Bit)) {
        native = true;
    } else if (arch == AUDIT_ARCH_I386) {
        syscall.compat = true;
    } else {
        syscall.call = Call::Foreign;
        return syscall;
    }
    for (size_t i = 0; i < kTracedCount; i++) {
        const long number = native ? kTracedNumbers[i].native : kTracedNumbers[i].compat;
        if (number >= 0 && uint64_t(number) == nr) {
            syscall.call = kTracedNumbers[i].call;
            syscall.creat = kTracedNumbers[i].creat;
            return syscall;
        }
    }
    return syscall;
}

} // namespace sim
