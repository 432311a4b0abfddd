// The tracer's state while a Linux program runs under the simulator.
#pragma once

#include "linux/output.h"
#include "linux/seccomp_filter.h"
#include "session.h"
#include "linux/x86_port.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <sys/user.h>
#include <vector>

namespace sim {

// Port instructions already decoded, by address: a loop of accesses reads the program's code
// once. Fixed size, so that a lookup never allocates; when full, new ones are decoded each time.
struct InsnCache {
    struct Entry {
        uint64_t address = 0;
        PortInsn insn;
    };
    static constexpr size_t kSize = 1024; // a power of two
    std::array<Entry, kSize> entries{};
};

const PortInsn* cache_find(const InsnCache&, uint64_t address);
void cache_add(InsnCache&, uint64_t address, const PortInsn&);
void cache_clear(InsnCache&);

// A system call seen on entry and finished on exit, by call: a write to fd 1, whose bytes the
// relay passes on at its return (Write, Writev); an open of the device (Open), rewritten, whose
// fd becomes the device's; an open of a port's /proc file (Openat), rewritten into a memory
// file; a PPCLAIM waiting for a busy port (Ioctl).
struct Pending {
    pid_t pid;
    Call call;
    bool compat;
    uint64_t args[6];
    bool cloexec = false; // open: the program asked for O_CLOEXEC
    std::string path;     // open: as the program gave it
    bool checked = false; // open: the kernel's, its fd checked on exit
    int fd = -1;          // ioctl: a PPCLAIM waiting for the port, on this fd
    std::string content = {}; // open of a /proc file of the port: what it reads
    uint64_t output_mark = 0; // write: the relay's count at entry (output_mark)
};

// An fd of the program's that stands for the simulated /dev/parport0.
struct DeviceFd {
    pid_t tgid;
    int fd;
    bool cloexec;
    bool claimed = false;
    bool exclusive = false;
    int mode;
};

struct Tracee {
    pid_t pid;
    pid_t tgid;
    bool fresh; // a new thread or child whose first SIGSTOP is still to come
    int pidfd = -1; // signals reach this process and no other, even once its pid is reused
};

struct Tracer {
    Session& session;
    const Options& options;
    InsnCache cache;
    std::vector<Pending> pending;
    std::vector<Tracee> tracees; // live tracees
    std::vector<DeviceFd> devices;
    Output* output = nullptr; // the program's standard output, relayed
};

Tracee* find_tracee(Tracer&, pid_t);

// What a handler of a stop leaves the run to do.
enum class Next { Go, Fail };

// Not a fault of the tool: the tracee was killed (exit_group or SIGKILL) while stopped, and
// waitpid will report its end.
inline bool gone(int error)
{
    return error == ESRCH;
}

// The tracee's memory; false unless all of it could be read or written.
bool read_memory(pid_t, uint64_t address, void* into, size_t size);
bool write_memory(pid_t, uint64_t address, const void* from, size_t size);

// After a failed ptrace request on a tracee: true when it is gone (see gone), else false with
// a message saying what failed and why.
bool ptrace_failed(Tracer&, const char* what, pid_t);

// Resumes a tracee (PTRACE_CONT, PTRACE_SYSCALL) with sig; false, with a message, when it
// could not be resumed for another reason than its end.
bool resume(Tracer&, pid_t, int request, int sig = 0);
// Skips the system call the tracee is stopped at, as if it had returned result, and resumes it.
bool answer(Tracer&, pid_t, long result);
// The same for a result of 0, in one request less: see syscalls.cpp.
bool answer_zero(Tracer&, pid_t, bool compat);
// Delivers the --signal signal to a tracee about to return from a call.
void signal_after_call(Tracer&, pid_t);

enum class Emulated { Done, NotPort, Failed };

// At a SIGSEGV from the kernel: emulate the port instruction at the tracee's IP. *deliver is
// the signal to continue with (0, or the --signal one).
Emulated emulate_port(Tracer&, pid_t, int* deliver);

// At a seccomp stop.
Next on_seccomp_stop(Tracer&, pid_t);
// At a syscall stop, which follows a traced write or an emulated open.
Next on_syscall_stop(Tracer&, pid_t);

// The parallel port device: opens of it (and of the printer device), closes and ppdev ioctls.
DeviceFd* find_device(Tracer&, pid_t, int fd);
struct SyscallStop {
    pid_t pid;
    Syscall syscall;
    const uint64_t* args;
};
Next on_open(Tracer&, const SyscallStop&);
Next on_close(Tracer&, const SyscallStop&);
Next on_device_ioctl(Tracer&, const SyscallStop&);
// The register of argument n (from 0) of a call in the given ABI.
unsigned long long* arg_register(user_regs_struct&, bool compat, int n);

// An open of the simulated PC's /proc/sys/dev/parport/ files: content, or null when the file
// is not there. The program gets a memory file that reads content.
// path_at: where the program's path string is.
Next open_proc_file(Tracer&, const SyscallStop&, uint64_t path_at, uint64_t flags, const char* path,
                    const std::string* content);
Next finish_proc_open(Tracer&, pid_t, const Pending&, long result);

// PPCLAIM while another program holds the port: the call sleeps for wait_us, as the kernel's
// does, interrupted by a signal; then the claim is made.
Next wait_for_claim(Tracer&, const SyscallStop&, long wait_us);
Next finish_claim_wait(Tracer&, pid_t, const Pending&, long result);
// At the exit of an emulated open.
Next finish_open(Tracer&, pid_t, const Pending&, long result);
// At the exit of an open let through to the kernel.
Next check_open(Tracer&, pid_t, long result);
// A process's fds after an exec (the close-on-exec ones are gone) and at its end.
void devices_exec(Tracer&, pid_t tgid);
void devices_forget(Tracer&, pid_t tgid);
void devices_fork(Tracer&, pid_t parent_tgid, pid_t child_tgid);

} // namespace sim
