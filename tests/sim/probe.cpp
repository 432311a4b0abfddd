// A probe that does one kind of port access, or asks for ports, to see what the simulator
// makes of it. Runs only under eurochip-sim: on its own it would fault (or, with the
// privilege, reach the real ports).
#include <asm/ldt.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/ppdev.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

uint16_t port_arg(char** argv, int i)
{
    return uint16_t(strtol(argv[i], nullptr, 0));
}

uint8_t in_dx(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void out_dx(uint16_t port, uint8_t value)
{
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

const char* result(long rc)
{
    return rc == 0 ? "0" : strerror(errno);
}

// "ok", or the errno name.
const char* answer(long rc)
{
    return rc >= 0 ? "ok" : strerrorname_np(errno);
}

void print_status_lines(const std::string& path, const char* prefix)
{
    std::ifstream status(path);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Cap", 0) == 0 || line.rfind("NoNewPrivs", 0) == 0)
            printf("%s%s\n", prefix, line.c_str());
}

// A filter of the program's own that stops at system call nr for a tracer, with data 0.
long own_filter(long nr)
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE | 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {sizeof code / sizeof code[0], code};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program);
}

struct Request {
    const char* name;
    unsigned long cmd;
    int kind; // 0: no argument, 1: writes a byte, 2: reads a byte, 3: writes an int, 4: reads an int
};

const Request kRequests[] = {
    {"claim", PPCLAIM, 0},       {"release", PPRELEASE, 0},   {"excl", PPEXCL, 0},
    {"yield", PPYIELD, 0},       {"wdata", PPWDATA, 1},       {"rdata", PPRDATA, 2},
    {"rstatus", PPRSTATUS, 2},   {"rcontrol", PPRCONTROL, 2}, {"wcontrol", PPWCONTROL, 1},
    {"datadir", PPDATADIR, 3},   {"negot", PPNEGOT, 3},       {"setmode", PPSETMODE, 3},
    {"getmode", PPGETMODE, 4},   {"getmodes", PPGETMODES, 4},
};

// One step of "do": NAME or NAME=VALUE; prints NAME and its result.
bool step(const std::string& op, int* fd)
{
    const size_t eq = op.find('=');
    const std::string name = op.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : op.substr(eq + 1);
    const long number = strtol(value.c_str(), nullptr, 0);
    if (name == "open") {
        *fd = open(value.c_str(), O_RDWR | O_CLOEXEC);
        printf("open %s\n", answer(*fd));
    } else if (name == "openat") { // DIR,NAME
        const size_t comma = value.find(',');
        const int dir = open(value.substr(0, comma).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        *fd = openat(dir, value.substr(comma + 1).c_str(), O_RDWR);
        printf("openat %s\n", answer(*fd));
    } else if (name == "openat2") {
        open_how how = {};
        how.flags = O_RDWR;
        *fd = int(syscall(SYS_openat2, AT_FDCWD, value.c_str(), &how, sizeof how));
        printf("openat2 %s\n", answer(*fd));
    } else if (name == "creat") {
        *fd = creat(value.c_str(), 0600);
        printf("creat %s\n", answer(*fd));
    } else if (name == "chdir") {
        printf("chdir %s\n", answer(chdir(value.c_str())));
    } else if (name == "close") {
        printf("close %s\n", answer(close(*fd)));
    } else if (name == "dup") { // the steps after it go to the new fd
        *fd = dup(*fd);
        printf("dup %s\n", answer(*fd));
    } else if (name == "stdout-over") { // standard output in the fd's place, by dup2 alone
        printf("stdout-over %s\n", answer(dup2(1, *fd)));
    } else if (name == "cat") { // a file's first bytes, or why it cannot be opened
        const int file = open(value.c_str(), O_RDONLY | O_CLOEXEC);
        char bytes[256];
        const ssize_t got = file < 0 ? -1 : read(file, bytes, sizeof bytes);
        if (got >= 0)
            printf("cat %.*s", int(got), bytes);
        else
            printf("cat %s\n", answer(-1));
        if (file >= 0)
            close(file);
    } else if (name == "read") {
        char byte;
        printf("read %s\n", answer(read(*fd, &byte, 1)));
    } else if (name == "ioperm") {
        printf("ioperm %s\n", answer(syscall(SYS_ioperm, 0x378, 2, 1)));
    } else if (name == "out") {
        out_dx(0x378, uint8_t(number));
        printf("out\n");
    } else if (name == "wdata32" || name == "rdata32") {
        // The same requests by the 32-bit system call (ioctl is 54), its byte below 4 GiB.
        static void* const low = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (low == MAP_FAILED)
            return false;
        unsigned char* byte = static_cast<unsigned char*>(low);
        *byte = uint8_t(number);
        const long cmd = name == "wdata32" ? long(PPWDATA) : long(PPRDATA);
        long rc;
        asm volatile("int $0x80" : "=a"(rc) : "a"(54L), "b"(long(*fd)), "c"(cmd), "d"(byte) : "memory");
        if (rc == 0 && name == "rdata32")
            printf("%s %02x\n", name.c_str(), *byte);
        else
            printf("%s %ld\n", name.c_str(), rc);
    } else if (name == "in" || name == "instatus") {
        printf("%s %02x\n", name.c_str(), in_dx(name == "in" ? 0x378 : 0x379));
    } else {
        for (const Request& r : kRequests) {
            if (name != r.name)
                continue;
            unsigned char byte = uint8_t(number);
            int word = int(number);
            void* arg = r.kind == 1 || r.kind == 2 ? static_cast<void*>(&byte) : &word;
            const long rc = ioctl(*fd, r.cmd, r.kind ? arg : nullptr);
            if (rc == 0 && r.kind == 2)
                printf("%s %02x\n", r.name, byte);
            else if (rc == 0 && r.kind == 4)
                printf("%s 0x%x\n", r.name, unsigned(word));
            else
                printf("%s %s\n", r.name, answer(rc));
            return true;
        }
        return false;
    }
    return true;
}

// A 32-bit code segment of the LDT, based above 0, running IN AL, DX.
int in_from_ldt()
{
    void* page = mmap(nullptr, 8192, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (page == MAP_FAILED)
        return 1;
    uint8_t* code = static_cast<uint8_t*>(page) + 4096;
    code[0] = 0xEC; // in al, dx
    code[1] = 0xEB; // jmp $
    code[2] = 0xFE;
    user_desc segment = {};
    segment.entry_number = 0;
    segment.base_addr = unsigned(reinterpret_cast<uintptr_t>(page)) + 4096;
    segment.limit = 0xFF;
    segment.seg_32bit = 1;
    segment.contents = MODIFY_LDT_CONTENTS_CODE;
    segment.useable = 1;
    if (syscall(SYS_modify_ldt, 1, &segment, sizeof segment) != 0)
        return 1;
    fflush(stdout);
    // A far jump to offset 0 of LDT entry 0, privilege 3.
    struct __attribute__((packed)) {
        uint32_t offset;
        uint16_t selector;
    } target = {0, 0x7};
    asm volatile("ljmpl *%0" : : "m"(target), "d"(uint16_t(0x379)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "in" && argc == 3) {
        printf("%02x\n", in_dx(port_arg(argv, 2)));
    } else if (mode == "out" && argc == 4) {
        out_dx(port_arg(argv, 2), uint8_t(strtol(argv[3], nullptr, 0)));
    } else if (mode == "out-in" && argc == 4) {
        out_dx(port_arg(argv, 2), uint8_t(strtol(argv[3], nullptr, 0)));
        printf("%02x\n", in_dx(port_arg(argv, 2)));
    } else if (mode == "in-imm") {
        uint8_t value;
        asm volatile("inb $0x80, %0" : "=a"(value));
    } else if (mode == "out-imm") {
        asm volatile("outb %0, $0x80" : : "a"(uint8_t(0)));
    } else if (mode == "in-word" && argc == 3) {
        uint16_t value;
        asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port_arg(argv, 2)));
    } else if (mode == "out-long" && argc == 3) {
        asm volatile("outl %0, %1" : : "a"(0u), "Nd"(port_arg(argv, 2)));
    } else if (mode == "insb" && argc == 3) {
        uint8_t buffer[4];
        uint8_t* at = buffer;
        asm volatile("insb" : "+D"(at) : "d"(port_arg(argv, 2)) : "memory");
    } else if (mode == "prefixed") {
        // cs: and an operand-size prefix on IN AL, DX, then REX.W on OUT DX, AL: still bytes.
        uint8_t value;
        asm volatile(".byte 0x2e, 0x66, 0xec" : "=a"(value) : "d"(uint16_t(0x379)));
        asm volatile(".byte 0x48, 0xee" : : "a"(uint8_t(0xf0)), "d"(uint16_t(0x378)));
        asm volatile(".byte 0x2e, 0x66, 0xec" : "=a"(value) : "d"(uint16_t(0x378)));
        printf("%02x\n", value);
    } else if (mode == "thread" && argc == 3) {
        uint8_t value = 0;
        std::thread other([&] { value = in_dx(port_arg(argv, 2)); });
        other.join();
        printf("%02x\n", value);
    } else if (mode == "ioperm") {
        long a = syscall(SYS_ioperm, 0x378, 2, 1);
        printf("ioperm %s", result(a));
        long b = syscall(SYS_iopl, 3);
        printf(", iopl %s\n", result(b));
    } else if (mode == "ioperm32") {
        // The 32-bit system call of a 64-bit program: ioperm is 101 there.
        long rc;
        asm volatile("int $0x80" : "=a"(rc) : "a"(101L), "b"(0x378L), "c"(2L), "d"(1L) : "memory");
        printf("ioperm32 %ld\n", rc);
    } else if (mode == "getpid32") {
        long rc;
        asm volatile("int $0x80" : "=a"(rc) : "a"(20L) : "memory");
        printf("getpid32 %s\n", rc == getpid() ? "ok" : "wrong");
    } else if (mode == "segv") {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (mode == "kill-segv") {
        kill(getpid(), SIGSEGV);
    } else if (mode == "exit" && argc == 3) {
        return atoi(argv[2]);
    } else if (mode == "status") {
        print_status_lines("/proc/self/status", "");
        print_status_lines("/proc/" + std::to_string(getppid()) + "/status", "parent ");
        printf("seize %s\n", answer(ptrace(PTRACE_SEIZE, getppid(), nullptr, nullptr)));
    } else if (mode == "do") {
        int fd = -1;
        for (int i = 2; i < argc; i++) {
            if (strcmp(argv[i], "fork") == 0) {
                // The child goes on with the steps, with the fds it inherits; the parent waits.
                fflush(stdout);
                const pid_t child = fork();
                if (child > 0) {
                    int status;
                    waitpid(child, &status, 0);
                    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
                }
                continue;
            }
            if (!step(argv[i], &fd))
                return 2;
        }
    } else if (mode == "own-filter" && argc == 3) {
        // Its own seccomp filter, tagging ioperm (or another call) with data 0.
        const std::string call = argv[2];
        const long nr = call == "ioperm" ? SYS_ioperm : call == "ioctl" ? SYS_ioctl : SYS_getppid;
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0 || own_filter(nr) != 0)
            printf("filter %s\n", answer(-1));
        int queued;
        printf("%s %s\n", argv[2],
               answer(call == "ioperm" ? syscall(SYS_ioperm, 0x378, 2, 1)
                      : call == "ioctl" ? ioctl(pipe_fds[0], FIONREAD, &queued) // any request but ppdev's
                                        : getppid()));
    } else if (mode == "x32") {
        // getpid of the x32 ABI.
        printf("x32 %s\n", answer(syscall(0x40000000 | 39)));
    } else if (mode == "bypass") {
        // Ways around a filter: a listener of its own, and io_uring's own opens and writes.
        sock_filter code[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
        sock_fprog program = {1, code};
        printf("listener %s\n",
               answer(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program)));
        // The kernel reads the operation as an unsigned int: the high half does not count.
        printf("listener %s\n", answer(syscall(SYS_seccomp, (1ul << 32) | SECCOMP_SET_MODE_FILTER,
                                               SECCOMP_FILTER_FLAG_NEW_LISTENER, &program)));
        unsigned char params[120] = {}; // struct io_uring_params
        printf("io_uring %s\n", answer(syscall(SYS_io_uring_setup, 4, params)));
    } else if (mode == "type") {
        // Into the terminal on standard input, as if typed there.
        long typed = 0;
        for (const char* c = "id\n"; *c; c++)
            typed = ioctl(0, TIOCSTI, c);
        printf("TIOCSTI %s\n", answer(typed));
        char subcode = 2; // set the selection
        printf("TIOCLINUX %s\n", answer(ioctl(0, TIOCLINUX, &subcode)));
    } else if (mode == "exit-racing" && argc == 3) {
        // Threads at port faults without end, and one ending the whole program amid them.
        for (int n = 0; n < 4; n++)
            std::thread([] {
                for (;;)
                    in_dx(0x379);
            }).detach();
        usleep(2000);
        syscall(SYS_exit_group, atoi(argv[2]));
    } else if (mode == "ldt") {
        if (in_from_ldt() != 0)
            printf("no LDT segment here\n");
    } else {
        return 2;
    }
    puts("after");
    return 0;
}
