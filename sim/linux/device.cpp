// The simulated PC's parallel port device, /dev/parport0 (ppdev over parport_pc, at 0x378):
// opens of any parallel port or printer device are answered here, never by a real device; the
// fds that stand for the simulated one are followed through close, exec and fork.
#include "linux/path.h"
#include "linux/record.h"
#include "linux/tracer.h"
#include "parport_proc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>

namespace sim {

namespace {

constexpr long kAtFdcwd = AT_FDCWD;
constexpr size_t kRedZone = 128;

// The NUL-terminated string at address, read a page at most at a time; false, errno set, when
// it cannot be read or is too long for a path (ENAMETOOLONG).
bool read_path(pid_t pid, uint64_t address, char* into, size_t size)
{
    size_t have = 0;
    while (have < size) {
        const size_t page_left = 4096 - ((address + have) & 4095);
        const size_t chunk = std::min(page_left, size - have);
        if (!read_memory(pid, address + have, into + have, chunk))
            return false;
        if (memchr(into + have, '\0', chunk))
            return true;
        have += chunk;
    }
    errno = ENAMETOOLONG;
    return false;
}

// An open whose path, flags or start the simulator could not see. What the kernel would refuse
// itself (a bad pointer, a path too long, a dirfd that is no directory) is refused here, so that
// it never reaches the kernel; anything else stops the run: blind, it cannot tell a device.
Next on_unseen_open(Tracer& tracer, pid_t pid, int error)
{
    if (gone(error))
        return Next::Go;
    if (error == EFAULT || error == ENAMETOOLONG || error == EBADF || error == ENOTDIR)
        return answer(tracer, pid, -error) ? Next::Go : Next::Fail;
    char message[160];
    snprintf(message, sizeof message, "cannot see what the program opens (its memory or /proc): %s", strerror(error));
    tool_error(tracer.session, message);
    return Next::Fail;
}

// The open goes on as an open of /dev/null, path only: a real, harmless fd, on which read
// and write fail rather than pretend a transfer.
Next emulate_open(Tracer& tracer, const SyscallStop& stop, uint64_t flags, const char* path)
{
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, stop.pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot read the program's registers", stop.pid) ? Next::Go : Next::Fail;
    static const char kNull[] = "/dev/null";
    // Below the stack's red zone, which the program does not use during the call.
    const uint64_t scratch = (regs.rsp - kRedZone - sizeof kNull) & ~uint64_t(15);
    // A 32-bit call of a 64-bit program cannot point above 4 GiB, where its stack is.
    const bool reachable = !stop.syscall.compat || scratch <= UINT32_MAX;
    if (!reachable || !write_memory(stop.pid, scratch, kNull, sizeof kNull)) {
        char message[PATH_MAX + 160];
        snprintf(message, sizeof message, "cannot open the emulated %s: the program's stack at 0x%llx: %s",
                 path, (unsigned long long)scratch,
                 reachable ? strerror(errno) : "out of reach of its 32-bit call");
        tool_error(tracer.session, message);
        return Next::Fail;
    }
    const bool compat = stop.syscall.compat;
    regs.orig_rax = openat_number(compat);
    *arg_register(regs, compat, 0) = compat ? uint32_t(kAtFdcwd) : uint64_t(kAtFdcwd);
    *arg_register(regs, compat, 1) = scratch;
    *arg_register(regs, compat, 2) = O_PATH | (flags & O_CLOEXEC);
    *arg_register(regs, compat, 3) = 0;
    if (ptrace(PTRACE_SETREGS, stop.pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot rewrite the program's open", stop.pid) ? Next::Go : Next::Fail;
    Pending open{stop.pid, Call::Open, compat, {}, (flags & O_CLOEXEC) != 0, path};
    std::copy_n(stop.args, 6, open.args);
    tracer.pending.push_back(std::move(open));
    return resume(tracer, stop.pid, PTRACE_SYSCALL) ? Next::Go : Next::Fail;
}

} // namespace

unsigned long long* arg_register(user_regs_struct& regs, bool compat, int n)
{
    unsigned long long* native[] = {&regs.rdi, &regs.rsi, &regs.rdx, &regs.r10, &regs.r8, &regs.r9};
    unsigned long long* i386[] = {&regs.rbx, &regs.rcx, &regs.rdx, &regs.rsi, &regs.rdi, &regs.rbp};
    return compat ? i386[n] : native[n];
}

DeviceFd* find_device(Tracer& tracer, pid_t pid, int fd)
{
    const Tracee* tracee = find_tracee(tracer, pid);
    const pid_t tgid = tracee ? tracee->tgid : pid;
    for (DeviceFd& device : tracer.devices)
        if (device.tgid == tgid && device.fd == fd)
            return &device;
    return nullptr;
}

Next on_open(Tracer& tracer, const SyscallStop& stop)
{
    const uint64_t* args = stop.args;
    long dirfd = kAtFdcwd;
    uint64_t path_at, flags;
    switch (stop.syscall.call) {
    case Call::Open:
        path_at = args[0];
        flags = stop.syscall.creat ? O_CREAT | O_WRONLY | O_TRUNC : args[1];
        break;
    case Call::Openat:
        dirfd = int(args[0]);
        path_at = args[1];
        flags = args[2];
        break;
    default: { // openat2: its flags in the open_how it points to
        dirfd = int(args[0]);
        path_at = args[1];
        if (!read_memory(stop.pid, args[2], &flags, sizeof flags))
            return on_unseen_open(tracer, stop.pid, errno);
        break;
    }
    }
    char path[PATH_MAX];
    if (!read_path(stop.pid, path_at, path, sizeof path))
        return on_unseen_open(tracer, stop.pid, errno);
    std::string content;
    const ProcFile proc = parport_proc_file(tracer.session, path, &content);
    if (proc != ProcFile::Other)
        return open_proc_file(tracer, stop, path_at, flags, path, proc == ProcFile::File ? &content : nullptr);
    int unseen = 0;
    const Device device = classify_path(stop.pid, dirfd, path, &unseen);
    if (unseen)
        return on_unseen_open(tracer, stop.pid, unseen);
    if (device == Device::None) {
        // The path may change under the check (another thread, a symlink swapped): what the
        // kernel opened is checked too.
        Pending open{stop.pid, Call::Open, stop.syscall.compat, {}, false, {}, true};
        tracer.pending.push_back(std::move(open));
        return resume(tracer, stop.pid, PTRACE_SYSCALL) ? Next::Go : Next::Fail;
    }
    int error = 0;
    if (device != Device::Port0 || tracer.options.no_device)
        error = ENOENT;
    else if (tracer.options.refuse_device)
        error = EACCES;
    if (!error)
        return emulate_open(tracer, stop, flags, path);
    record_open(tracer.session, path, error);
    return answer(tracer, stop.pid, -error) ? Next::Go : Next::Fail;
}

Next finish_open(Tracer& tracer, pid_t pid, const Pending& open, long result)
{
    // The program's own arguments back, as the kernel would have left them.
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot read the program's registers", pid) ? Next::Go : Next::Fail;
    for (int n = 0; n < 6; n++)
        *arg_register(regs, open.compat, n) = open.args[n];
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot finish the program's open", pid) ? Next::Go : Next::Fail;
    if (result >= 0) {
        const Tracee* tracee = find_tracee(tracer, pid);
        tracer.devices.push_back(
            DeviceFd{tracee ? tracee->tgid : pid, int(result), open.cloexec, false, false, IEEE1284_MODE_COMPAT});
    }
    record_open(tracer.session, open.path.c_str(), result >= 0 ? 0 : int(-result));
    return resume(tracer, pid, PTRACE_CONT) ? Next::Go : Next::Fail;
}

Next check_open(Tracer& tracer, pid_t pid, long result)
{
    char fd[64];
    snprintf(fd, sizeof fd, "/proc/%d/fd/%ld", int(pid), result);
    struct stat node;
    if (result >= 0 && stat(fd, &node) != 0) {
        if (gone(errno))
            return Next::Go;
        char message[160];
        snprintf(message, sizeof message, "cannot see what the program opened (fd %ld): %s", result, strerror(errno));
        tool_error(tracer.session, message);
        return Next::Fail;
    }
    if (result < 0 || classify_node(node) == Device::None)
        return resume(tracer, pid, PTRACE_CONT) ? Next::Go : Next::Fail;
    char message[160];
    snprintf(message, sizeof message,
             "the program opened a real parallel port or printer device (fd %ld), its path changed "
             "after the simulator's check: the run stops", result);
    tool_error(tracer.session, message);
    return Next::Fail;
}

Next on_close(Tracer& tracer, const SyscallStop& stop)
{
    if (DeviceFd* device = find_device(tracer, stop.pid, int(stop.args[0]))) {
        tracer.devices.erase(tracer.devices.begin() + (device - tracer.devices.data()));
        record_close(tracer.session);
    }
    return resume(tracer, stop.pid, PTRACE_CONT) ? Next::Go : Next::Fail;
}

void devices_exec(Tracer& tracer, pid_t tgid)
{
    std::erase_if(tracer.devices, [tgid](const DeviceFd& d) { return d.tgid == tgid && d.cloexec; });
}

void devices_forget(Tracer& tracer, pid_t tgid)
{
    std::erase_if(tracer.devices, [tgid](const DeviceFd& d) { return d.tgid == tgid; });
}

void devices_fork(Tracer& tracer, pid_t parent_tgid, pid_t child_tgid)
{
    const size_t count = tracer.devices.size();
    for (size_t i = 0; i < count; i++) {
        if (tracer.devices[i].tgid != parent_tgid)
            continue;
        DeviceFd copy = tracer.devices[i];
        copy.tgid = child_tgid;
        // The open file is shared; its state is copied, an approximation.
        tracer.devices.push_back(copy);
    }
}

} // namespace sim
