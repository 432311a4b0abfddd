// SPDX-License-Identifier: GPL-2.0-or-later
// bare-tracer [--every-syscall] PROGRAM [ARG...]: the least a ptrace tracer must do for the
// read-out to complete, the yardstick of the simulator's cost; its port is one data byte, no card.
// The program never reaches a real port (more in doc/internals.md).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <cstddef>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/ppdev.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long kDeviceFd = 1000; // the made-up descriptor of the port device
constexpr unsigned char kStatus = 0x00; // what the status register reads

// The data register, and where it is: the base the program asked ioperm for.
unsigned char data_register = 0;
unsigned long data_port = 0x378;

void drop_raw_io()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    const unsigned bit = 1u << (CAP_SYS_RAWIO % 32);
    if (syscall(SYS_capget, &header, data) != 0)
        _exit(126);
    data[CAP_SYS_RAWIO / 32].effective &= ~bit;
    data[CAP_SYS_RAWIO / 32].permitted &= ~bit;
    data[CAP_SYS_RAWIO / 32].inheritable &= ~bit;
    if (syscall(SYS_capset, &header, data) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        _exit(126);
    // Not held by an ordinary user: EPERM then.
    if (prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0 && errno != EPERM)
        _exit(126);
}

// Stops at the port requests, the opens, and the ioctl and close calls of the made-up
// descriptor; any other ABI is killed, so that nothing slips past.
void install_filter()
{
    constexpr unsigned kNr = offsetof(seccomp_data, nr);
    constexpr unsigned kArch = offsetof(seccomp_data, arch);
    constexpr unsigned kArg0 = offsetof(seccomp_data, args); // its low half, on x86-64
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArch),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNr),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1), // x32
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioperm, 8, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_iopl, 7, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 6, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kDeviceFd, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {sizeof code / sizeof code[0], code};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0)
        _exit(126);
}

// Plain C strings: a tracer that loads no C++ library, the least start-up there is.
struct Path {
    char text[256];
};

Path read_path(pid_t pid, unsigned long address)
{
    Path path = {};
    iovec local = {path.text, sizeof path.text - 1};
    iovec remote = {reinterpret_cast<void*>(address), sizeof path.text - 1};
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) <= 0)
        path.text[0] = '\0';
    return path;
}

bool starts_with(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// A port device, by name or by what it is: the printer port (6), ppdev (99), /dev/port (1, 4).
bool is_port_device(pid_t pid, const char* path, long dirfd)
{
    if (starts_with(path, "/dev/parport") || starts_with(path, "/dev/lp") || strcmp(path, "/dev/port") == 0)
        return true;
    char resolved[512];
    if (path[0] == '/')
        snprintf(resolved, sizeof resolved, "%s", path);
    else if (dirfd == AT_FDCWD)
        snprintf(resolved, sizeof resolved, "/proc/%d/cwd/%s", int(pid), path);
    else
        snprintf(resolved, sizeof resolved, "/proc/%d/fd/%ld/%s", int(pid), dirfd, path);
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    return major(st.st_rdev) == 6 || major(st.st_rdev) == 99 || (major(st.st_rdev) == 1 && minor(st.st_rdev) == 4);
}

// At a system call's entry: true when it is answered here (result in *result, not run).
bool answer(pid_t pid, const user_regs_struct& regs, long* result)
{
    switch (regs.orig_rax) {
    case SYS_ioperm:
        data_port = regs.rdi;
        *result = 0;
        return true;
    case SYS_iopl:
        *result = 0;
        return true;
    case SYS_open:
    case SYS_openat:
    case SYS_openat2: {
        const bool at = regs.orig_rax != SYS_open;
        const Path path = read_path(pid, at ? regs.rsi : regs.rdi);
        if (starts_with(path.text, "/dev/parport")) {
            *result = kDeviceFd;
            return true;
        }
        if (is_port_device(pid, path.text, at ? long(int(regs.rdi)) : long(AT_FDCWD))) {
            *result = -EACCES;
            return true;
        }
        return false;
    }
    case SYS_ioctl:
        if (long(int(regs.rdi)) != kDeviceFd)
            return false;
        if (unsigned(regs.rsi) == PPWDATA) {
            iovec local = {&data_register, 1};
            iovec remote = {reinterpret_cast<void*>(regs.rdx), 1};
            process_vm_readv(pid, &local, 1, &remote, 1, 0);
        } else if (unsigned(regs.rsi) == PPRDATA || unsigned(regs.rsi) == PPRSTATUS) {
            unsigned char value = unsigned(regs.rsi) == PPRDATA ? data_register : kStatus;
            iovec local = {&value, 1};
            iovec remote = {reinterpret_cast<void*>(regs.rdx), 1};
            process_vm_writev(pid, &local, 1, &remote, 1, 0);
        }
        *result = 0;
        return true;
    case SYS_close:
        if (long(int(regs.rdi)) != kDeviceFd)
            return false;
        *result = 0;
        return true;
    default:
        return false;
    }
}

// What an IN from port reads.
unsigned char in_value(unsigned long port)
{
    return port == data_port ? data_register : kStatus;
}

// A faulting port instruction: stepped over, done on the data register. False for anything else.
bool step_over_port_instruction(pid_t pid)
{
    user_regs_struct regs;
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    errno = 0;
    const long code = ptrace(PTRACE_PEEKTEXT, pid, reinterpret_cast<void*>(regs.rip), nullptr);
    if (errno)
        return false;
    const unsigned long dx = regs.rdx & 0xFFFF, imm = (code >> 8) & 0xFF;
    switch (code & 0xFF) {
    case 0xEC: // IN AL, DX
        regs.rax = (regs.rax & ~0xFFull) | in_value(dx);
        regs.rip += 1;
        break;
    case 0xE4: // IN AL, imm8
        regs.rax = (regs.rax & ~0xFFull) | in_value(imm);
        regs.rip += 2;
        break;
    case 0xEE: // OUT DX, AL
        if (dx == data_port)
            data_register = (unsigned char)regs.rax;
        regs.rip += 1;
        break;
    case 0xE6: // OUT imm8, AL
        if (imm == data_port)
            data_register = (unsigned char)regs.rax;
        regs.rip += 2;
        break;
    default:
        return false;
    }
    ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    return true;
}

// At a call the filter stopped (or at a call's entry, with --every-syscall): answered here
// when it is one of ours, the kernel then leaving it undone with this result.
void at_call(pid_t pid)
{
    user_regs_struct regs;
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    long result;
    if (answer(pid, regs, &result)) {
        regs.orig_rax = -1;
        regs.rax = result;
        ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool every_syscall = argc > 1 && strcmp(argv[1], "--every-syscall") == 0;
    char** program = argv + 1 + every_syscall;
    if (!*program) {
        fputs("usage: bare-tracer [--every-syscall] PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return 125;
    if (pid == 0) {
        drop_raw_io();
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP); // the tracer sets its options before the filter can stop anything
        if (!every_syscall)
            install_filter();
        execv(program[0], program);
        _exit(127);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
        return 125;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(long(PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC |
                                        PTRACE_O_TRACESECCOMP)));
    const __ptrace_request resume = every_syscall ? PTRACE_SYSCALL : PTRACE_CONT;
    ptrace(resume, pid, nullptr, nullptr);
    bool entry = true;
    for (;;) {
        if (waitpid(pid, &status, 0) != pid)
            return 125;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        int deliver = 0;
        const int sig = WSTOPSIG(status);
        if (sig == (SIGTRAP | 0x80)) {
            if (entry)
                at_call(pid);
            entry = !entry;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
            at_call(pid);
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            // With --every-syscall, the exec's exit stop follows.
        } else if (sig == SIGSEGV && step_over_port_instruction(pid)) {
        } else {
            deliver = sig;
        }
        ptrace(resume, pid, nullptr, reinterpret_cast<void*>(long(deliver)));
    }
}
