// SPDX-License-Identifier: GPL-2.0-or-later
// The seccomp filter of a Linux program under the simulator: stops at port permission calls
// and writes to standard output, sends opens, closes, device ioctls and kill(0) to the listener,
// and refuses the ioctls that type into a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/filter.h>
#include <vector>

namespace sim {

// What the tracer makes of a stop, from the system call's architecture and number: the
// filter's own return data is never trusted, since a filter of the program's may set it.
enum class Call : uint8_t {
    Unknown,  // a call the filter does not stop at: some other filter's doing
    Foreign,  // a call of an ABI the tracer does not follow (x32, or another architecture)
    Ioperm,
    Iopl,
    Write,    // write, pwrite64: fd, buffer, count
    Writev,   // writev, pwritev, pwritev2: fd, iovec, count
    Open,     // open, creat: path, flags
    Openat,   // openat: dirfd, path, flags
    Openat2,  // openat2: dirfd, path, open_how
    Close,
    Ioctl,
    FdsChange, // dup2, dup3, close_range, execve, execveat: another file may then take an fd
    GroupKill, // kill(0, sig): to the caller's process group, which may be the simulator's
};

struct Syscall {
    Call call = Call::Unknown;
    bool compat = false; // an i386 call (a 32-bit program, or int 0x80)
    bool creat = false;  // creat: its flags are implied
};

Syscall classify(uint32_t arch, uint64_t nr);

// The calls that wait at the filter's listener for the simulator (SECCOMP_RET_USER_NOTIF)
// rather than stop for the tracer: the opens, closes, ppdev and GPIO requests, the calls that
// may change which file an fd number is, and the signals to the caller's process group.
inline bool notified(Call call)
{
    return call == Call::Open || call == Call::Openat || call == Call::Openat2 || call == Call::Close ||
           call == Call::Ioctl || call == Call::FdsChange || call == Call::GroupKill;
}

// In the child: loads the filter with a listener and sends the listener to the simulator
// over channel. Returns 0 or an errno value.
int load_filter(int channel);

// A call the filter stops at or hands to the listener, by its number in each ABI (-1: none).
struct TracedNumbers {
    long native;
    long compat;
    Call call;
    bool creat;
};

// A test of one of a call's arguments: its low 32 bits, masked, equal to value.
struct ArgTest {
    uint8_t arg;
    uint32_t mask;
    uint32_t value;
};

// What the filter does with a call by this name whose tests all hold: stop for the tracer,
// or wait at the listener, as the tracer places the call; or, for a call it never sees, fail
// with denial (SECCOMP_RET_ERRNO and the errno).
struct FilterRule {
    const char* name;
    Call call;
    unsigned tests = 0;
    ArgTest test[2] = {};
    uint32_t denial = 0;
    uint32_t action() const; // SECCOMP_RET_*
};

// Built when the simulator is built, from the table of rules (seccomp_filter.cpp,
// filter_gen.cpp): building it at each start cost more than the rest of the start-up, and
// loading it costs more the longer the kernel runs it for each call number, as it finds the
// calls it may let through unfiltered. False with errno set.
bool build_filter(std::vector<sock_filter>& code);
// The same rules as libseccomp builds them: what the filter must do alike, for every call.
bool build_reference_filter(std::vector<sock_filter>& code);
std::vector<TracedNumbers> traced_numbers();
std::vector<FilterRule> filter_rules();

// What the build made of them (filter_code.cpp, generated).
extern const sock_filter kFilterCode[];
extern const size_t kFilterLength;
extern const TracedNumbers kTracedNumbers[];
extern const size_t kTracedCount;

} // namespace sim
