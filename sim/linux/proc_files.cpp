// The port's files in the simulated PC's /proc/sys/dev/parport/ (see parport_proc.h): an open of
// one becomes memfd_create, named by the program's own path string (no memory of the program's
// is written), and the memory file is filled with what the file reads now, before the program
// gets its fd. What is not there fails with ENOENT; the files are read-only.
#include "linux/record.h"
#include "linux/tracer.h"
#include "session_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr long kMemfdCreateI386 = 356;

// Writes content through the tracer's own open of the program's new fd.
bool fill(pid_t pid, long fd, const std::string& content)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/fd/%ld", int(pid), fd);
    const int file = open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool written = write(file, content.data(), content.size()) == ssize_t(content.size());
    return close(file) == 0 && written;
}

} // namespace

Next open_proc_file(Tracer& tracer, const SyscallStop& stop, uint64_t path_at, uint64_t flags, const char* path,
                    const std::string* content)
{
    const int error = !content ? ENOENT : (flags & O_ACCMODE) != O_RDONLY ? EACCES : 0;
    if (error) {
        record_open(tracer.session, path, error);
        return answer(tracer, stop.pid, -error) ? Next::Go : Next::Fail;
    }
    const bool compat = stop.syscall.compat;
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, stop.pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot read the program's registers", stop.pid) ? Next::Go : Next::Fail;
    Pending open{stop.pid, Call::Openat, compat, {}, false, path, false, -1, *content};
    for (int n = 0; n < 6; n++)
        open.args[n] = *arg_register(regs, compat, n);
    regs.orig_rax = compat ? kMemfdCreateI386 : SYS_memfd_create;
    *arg_register(regs, compat, 0) = path_at;
    *arg_register(regs, compat, 1) = flags & O_CLOEXEC ? MFD_CLOEXEC : 0;
    if (ptrace(PTRACE_SETREGS, stop.pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot rewrite the program's open", stop.pid) ? Next::Go : Next::Fail;
    tracer.pending.push_back(std::move(open));
    return resume(tracer, stop.pid, PTRACE_SYSCALL) ? Next::Go : Next::Fail;
}

Next finish_proc_open(Tracer& tracer, pid_t pid, const Pending& open, long result)
{
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot read the program's registers", pid) ? Next::Go : Next::Fail;
    for (int n = 0; n < 6; n++)
        *arg_register(regs, open.compat, n) = open.args[n];
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
        return ptrace_failed(tracer, "cannot finish the program's open", pid) ? Next::Go : Next::Fail;
    if (result >= 0 && !fill(pid, result, open.content)) {
        char message[160];
        snprintf(message, sizeof message, "cannot fill the program's %s (fd %ld): %s", open.path.c_str(), result,
                 strerror(errno));
        tool_error(tracer.session, message);
        return Next::Fail;
    }
    record_open(tracer.session, open.path.c_str(), result >= 0 ? 0 : int(-result));
    return resume(tracer, pid, PTRACE_CONT) ? Next::Go : Next::Fail;
}

} // namespace sim
