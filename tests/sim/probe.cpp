// SPDX-License-Identifier: GPL-2.0-or-later
// A probe that does one kind of port access, or asks for ports, to see what the simulator
// makes of it. Runs only under eurochip-sim: on its own it would fault (or, with the
// privilege, reach the real ports).
#include <asm/ldt.h>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/aio_abi.h>
#include <linux/close_range.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/ppdev.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
        if (line.rfind("Cap", 0) == 0 || line.rfind("NoNewPrivs", 0) == 0 || line.rfind("Uid:", 0) == 0 ||
            line.rfind("Gid:", 0) == 0 || line.rfind("Groups:", 0) == 0)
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

// PPCLAIM on fd, and SIGUSR1 to it (a handler that does nothing, no SA_RESTART) once the
// simulator's trace, at trace, says the claim waits: never before the simulator holds the call,
// never after, whatever the machine's pace.
long claim_interrupted(int fd, const std::string& trace)
{
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigaction(SIGUSR1, &action, nullptr);
    const int traced = open(trace.c_str(), O_RDONLY | O_CLOEXEC);
    if (traced < 0)
        return -1;
    const pid_t self = gettid();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        std::string seen;
        char chunk[256];
        while (!done && seen.find("claim waits\n") == std::string::npos) {
            const ssize_t got = read(traced, chunk, sizeof chunk); // no call the simulator answers
            if (got > 0)
                seen.append(chunk, size_t(got));
            else
                usleep(1000);
        }
        if (!done)
            syscall(SYS_tgkill, getpid(), self, SIGUSR1);
    });
    const long rc = ioctl(fd, PPCLAIM);
    const int error = errno;
    done = true;
    interrupter.join();
    close(traced);
    errno = error;
    return rc;
}

struct Request {
    const char* name;
    unsigned long cmd;
    int kind; // 0: no argument, 1: writes a byte, 2: reads a byte, 3: writes an int, 4: reads an int,
              // 5: writes two bytes (0xMMVV: 0xMM, then 0xVV)
};

const Request kRequests[] = {
    {"claim", PPCLAIM, 0},       {"release", PPRELEASE, 0},   {"excl", PPEXCL, 0},
    {"yield", PPYIELD, 0},       {"wdata", PPWDATA, 1},       {"rdata", PPRDATA, 2},
    {"rstatus", PPRSTATUS, 2},   {"rcontrol", PPRCONTROL, 2}, {"wcontrol", PPWCONTROL, 1},
    {"datadir", PPDATADIR, 3},   {"negot", PPNEGOT, 3},       {"setmode", PPSETMODE, 3},
    {"getmode", PPGETMODE, 4},   {"getmodes", PPGETMODES, 4}, {"fcontrol", PPFCONTROL, 5},
    {"setflags", PPSETFLAGS, 3}, {"getflags", PPGETFLAGS, 4}, {"clrirq", PPCLRIRQ, 4},
    {"setphase", PPSETPHASE, 3}, {"getphase", PPGETPHASE, 4},
    // The time requests in each size the kernel knows, a 32-bit program's and a 64-bit one's.
    {"settime32", _IOW(PP_IOCTL, 0x96, int32_t[2]), 3}, {"settime64", _IOW(PP_IOCTL, 0x96, int64_t[2]), 3},
    {"gettime32", _IOR(PP_IOCTL, 0x95, int32_t[2]), 4}, {"gettime64", _IOR(PP_IOCTL, 0x95, int64_t[2]), 4},
    {"unknown", _IO(PP_IOCTL, 0x9f), 0}, // of ppdev's type, but none of its requests
    {"wstatus", _IOW(PP_IOCTL, 0x82, unsigned char), 1}, // PPWSTATUS, long gone from ppdev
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
    } else if (name == "open-read") {
        *fd = open(value.c_str(), O_RDONLY | O_CLOEXEC);
        printf("open-read %s\n", answer(*fd));
    } else if (name == "fionread") { // a request of the terminals' type, none of ppdev's
        int queued = -1;
        const int rc = ioctl(*fd, FIONREAD, &queued);
        if (rc == 0)
            printf("fionread %d\n", queued);
        else
            printf("fionread %s\n", answer(rc));
    } else if (name == "open-inherited") { // kept across exec
        *fd = open(value.c_str(), O_RDWR);
        printf("open-inherited %s\n", answer(*fd));
    } else if (name == "fd") { // the one an exec'd image was handed
        *fd = int(number);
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
    } else if (name == "close-range" || name == "close-range-cloexec") { // the fd alone
        const unsigned flags = name == "close-range" ? 0 : CLOSE_RANGE_CLOEXEC;
        printf("%s %s\n", name.c_str(), answer(syscall(SYS_close_range, *fd, *fd, flags)));
    } else if (name == "cat" || name == "cat32") { // a file's content, its tabs and line ends shown as \t and \n
        int file;
        if (name == "cat") {
            file = open(value.c_str(), O_RDONLY | O_CLOEXEC);
        } else { // opened by the 32-bit system call (open is 5), its path below 4 GiB
            char* low = static_cast<char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
            if (low == MAP_FAILED)
                return false;
            snprintf(low, 4096, "%s", value.c_str());
            long rc;
            asm volatile("int $0x80" : "=a"(rc) : "a"(5L), "b"(low), "c"(long(O_RDONLY)), "d"(0L) : "memory");
            file = int(rc);
            errno = rc < 0 ? int(-rc) : 0;
        }
        char text[256];
        const ssize_t got = file < 0 ? -1 : read(file, text, sizeof text);
        if (got < 0) {
            printf("cat %s\n", answer(got));
            return true;
        }
        close(file);
        std::string shown;
        for (ssize_t i = 0; i < got; i++)
            shown += text[i] == '\n' ? "\\n" : text[i] == '\t' ? "\\t" : std::string(1, text[i]);
        printf("cat %s\n", shown.c_str());
    } else if (name == "alarm") { // SIGALRM in MS milliseconds, to a handler that does nothing
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigaction(SIGALRM, &action, nullptr);
        itimerval timer = {};
        timer.it_value.tv_usec = number * 1000;
        printf("alarm %s\n", answer(setitimer(ITIMER_REAL, &timer, nullptr)));
    } else if (name == "claim-interrupted") { // =TRACE: PPCLAIM, signalled once the simulator holds it
        printf("claim-interrupted %s\n", answer(claim_interrupted(*fd, value)));
    } else if (name == "pending") { // signal VALUE blocked, then sent: pending until the end
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, int(number));
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        printf("pending %s\n", answer(raise(int(number))));
    } else if (name == "dup") { // the steps after it go to the new fd
        *fd = dup(*fd);
        printf("dup %s\n", answer(*fd));
    } else if (name == "pipe") { // the steps after it go to its read end, the lowest free fd
        int ends[2];
        const int rc = pipe(ends);
        if (rc == 0)
            *fd = ends[0];
        printf("pipe %s\n", answer(rc));
    } else if (name == "stdout-over") { // standard output in the fd's place, by dup2 alone
        printf("stdout-over %s\n", answer(dup2(1, *fd)));
    } else if (name == "read") {
        char byte;
        printf("read %s\n", answer(read(*fd, &byte, 1)));
    } else if (name == "ioperm") {
        printf("ioperm %s\n", answer(syscall(SYS_ioperm, 0x378, 2, 1)));
    } else if (name == "out") {
        out_dx(0x378, uint8_t(number));
        printf("out\n");
    } else if (name == "claim32") {
        long rc;
        asm volatile("int $0x80" : "=a"(rc) : "a"(54L), "b"(long(*fd)), "c"(long(PPCLAIM)), "d"(0L) : "memory");
        printf("claim32 %ld\n", rc);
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
    } else if (name == "outp" || name == "inp") { // PORT[,VALUE]: any port, by instruction
        const uint16_t port = uint16_t(strtol(value.c_str(), nullptr, 0));
        if (name == "inp") {
            printf("inp %02x\n", in_dx(port));
        } else {
            out_dx(port, uint8_t(strtol(value.c_str() + value.find(',') + 1, nullptr, 0)));
            printf("outp\n");
        }
    } else if (name == "in" || name == "instatus") {
        printf("%s %02x\n", name.c_str(), in_dx(name == "in" ? 0x378 : 0x379));
    } else {
        // NAME*N: the same request N times back to back, nothing in between; the last result.
        const size_t star = name.find('*');
        const std::string request = name.substr(0, star);
        const long times = star == std::string::npos ? 1 : strtol(name.c_str() + star + 1, nullptr, 10);
        for (const Request& r : kRequests) {
            if (request != r.name)
                continue;
            unsigned char byte = uint8_t(number);
            int words[4] = {int(number)}; // room for the largest argument, the time's
            int& word = words[0];
            unsigned char pair[2] = {uint8_t(number >> 8), uint8_t(number)};
            void* arg = r.kind == 1 || r.kind == 2 ? static_cast<void*>(&byte) : r.kind == 5 ? pair : static_cast<void*>(words);
            long rc = 0;
            for (long n = 0; n < times; n++)
                rc = ioctl(*fd, r.cmd, r.kind ? arg : nullptr);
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

// One open of "opens": KIND:PATH, printed as KIND and its answer. In PATH, "@" stands for the
// number of the directory opened by the last "dirfd" step.
int dirfd_for_opens = AT_FDCWD;

void one_open(const std::string& step)
{
    const size_t colon = step.find(':');
    const std::string kind = step.substr(0, colon);
    std::string path = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (const size_t at = path.find('@'); at != std::string::npos)
        path.replace(at, 1, std::to_string(dirfd_for_opens));
    const char* name = path.c_str();
    long fd;
    // size: the open_how's, past the end of this kernel's with zeros; tail: its last byte not.
    auto with = [&](uint64_t flags, uint64_t resolve, size_t size = sizeof(open_how), bool tail = false,
                    uint64_t mode = 0) {
        alignas(open_how) static char buffer[8192];
        memset(buffer, 0, sizeof buffer);
        open_how how = {};
        how.flags = flags;
        how.mode = mode;
        how.resolve = resolve;
        memcpy(buffer, &how, sizeof how);
        buffer[size - 1] |= char(tail);
        return syscall(SYS_openat2, dirfd_for_opens, name, buffer, size);
    };
    if (kind == "rd")
        fd = open(name, O_RDONLY);
    else if (kind == "wr")
        fd = open(name, O_WRONLY);
    else if (kind == "dir")
        fd = open(name, O_RDONLY | O_DIRECTORY);
    else if (kind == "nofollow")
        fd = open(name, O_RDONLY | O_NOFOLLOW);
    else if (kind == "creat")
        fd = open(name, O_WRONLY | O_CREAT, 0666);
    else if (kind == "excl")
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    else if (kind == "tmpfile")
        fd = open(name, O_RDWR | O_TMPFILE, 0600);
    else if (kind == "at")
        fd = openat(dirfd_for_opens, name, O_RDONLY);
    else if (kind == "beneath")
        fd = with(O_RDONLY, RESOLVE_BENEATH);
    else if (kind == "in-root")
        fd = with(O_RDONLY, RESOLVE_IN_ROOT);
    else if (kind == "no-symlinks")
        fd = with(O_RDONLY, RESOLVE_NO_SYMLINKS);
    else if (kind == "no-magiclinks")
        fd = with(O_RDONLY, RESOLVE_NO_MAGICLINKS);
    else if (kind == "no-xdev")
        fd = with(O_RDONLY, RESOLVE_NO_XDEV);
    else if (kind == "how4096")
        fd = with(O_RDONLY, 0, 4096);
    else if (kind == "how4097")
        fd = with(O_RDONLY, 0, 4097);
    else if (kind == "how-tail")
        fd = with(O_RDONLY, 0, 4096, true);
    else if (kind == "dirfd")
        fd = dirfd_for_opens = open(name, O_RDONLY | O_DIRECTORY);
    else if (kind == "creat-mode") // creat itself, mode 0640: made so, or emptied
        fd = syscall(SYS_creat, name, 0640);
    else if (kind == "at99") // a dirfd the program does not have
        fd = openat(99, name, O_RDONLY);
    else if (kind == "how-mode") // a mode with no O_CREAT
        fd = with(O_RDONLY, 0, sizeof(open_how), false, 0600);
    else if (kind == "beneath-in-root")
        fd = with(O_RDONLY, RESOLVE_BENEATH | RESOLVE_IN_ROOT);
    else if (kind == "cached")
        fd = with(O_RDONLY, RESOLVE_CACHED);
    else if (kind == "cached-creat")
        fd = with(O_WRONLY | O_CREAT, RESOLVE_CACHED);
    else if (kind == "in-root-creat")
        fd = with(O_WRONLY | O_CREAT, RESOLVE_IN_ROOT, sizeof(open_how), false, 0644);
    else if (kind == "fifo") { // both ends, each a blocking open, the writer's in a thread
        std::thread writer([name] { close(open(name, O_WRONLY)); });
        fd = open(name, O_RDONLY);
        writer.join();
    } else
        fd = -1, errno = EINVAL;
    printf("%s %s\n", kind.c_str(), answer(fd));
    if (fd >= 0 && kind != "dirfd")
        close(int(fd));
}

// A copy below 4 GiB, for the 32-bit system calls.
char* low_copy(const std::string& text)
{
    void* low = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (low == MAP_FAILED)
        return nullptr;
    return static_cast<char*>(memcpy(low, text.data(), text.size()));
}

long int80(long nr, long b, long c, long d)
{
    long rc;
    asm volatile("int $0x80" : "=a"(rc) : "a"(nr), "b"(b), "c"(c), "d"(d) : "memory");
    return rc;
}

// Writes text to standard output by one route; what the write returned, or -errno.
long emit(const std::string& route, const std::string& text)
{
    const char* bytes = text.data();
    const size_t half = text.size() / 2;
    iovec parts[2] = {{const_cast<char*>(bytes), half}, {const_cast<char*>(bytes) + half, text.size() - half}};
    auto done = [](long rc) { return rc < 0 ? -long(errno) : rc; };
    if (route == "write")
        return done(write(1, bytes, text.size()));
    if (route == "dup")
        return done(write(dup(1), bytes, text.size()));
    if (route == "dupfd")
        return done(write(fcntl(1, F_DUPFD_CLOEXEC, 10), bytes, text.size()));
    if (route == "writev")
        return done(writev(1, parts, 2));
    if (route == "pwritev2")
        return done(pwritev2(1, parts, 2, -1, 0));
    if (route == "sendfile" || route == "splice") {
        int from[2];
        if (pipe(from) != 0 || write(from[1], bytes, text.size()) != ssize_t(text.size()))
            return -EIO;
        if (route == "splice")
            return done(splice(from[0], nullptr, 1, nullptr, text.size(), 0));
        const int file = int(syscall(SYS_memfd_create, "emit", 0));
        if (file < 0 || write(file, bytes, text.size()) != ssize_t(text.size()))
            return -EIO;
        off_t at = 0;
        return done(sendfile(1, file, &at, text.size()));
    }
    if (route == "io_submit") {
        aio_context_t context = 0;
        if (syscall(SYS_io_setup, 1, &context) != 0)
            return -long(errno);
        iocb block = {};
        block.aio_lio_opcode = IOCB_CMD_PWRITE;
        block.aio_fildes = 1;
        block.aio_buf = reinterpret_cast<uintptr_t>(bytes);
        block.aio_nbytes = text.size();
        iocb* blocks[1] = {&block};
        if (syscall(SYS_io_submit, context, 1, blocks) != 1)
            return -long(errno);
        io_event event = {};
        if (syscall(SYS_io_getevents, context, 1, 1, &event, nullptr) != 1)
            return -long(errno);
        return event.res;
    }
    char* low = low_copy(text);
    if (!low)
        return -ENOMEM;
    if (route == "write32") // the upper halves of the registers set: the kernel takes the lower
        return int80(4, (0x5a5aL << 32) | 1, (0x5a5aL << 32) | reinterpret_cast<uintptr_t>(low), long(text.size()));
    if (route == "writev32") {
        uint32_t vectors[4] = {uint32_t(reinterpret_cast<uintptr_t>(low)), uint32_t(half),
                               uint32_t(reinterpret_cast<uintptr_t>(low + half)), uint32_t(text.size() - half)};
        uint32_t* at = reinterpret_cast<uint32_t*>(low_copy(std::string(reinterpret_cast<char*>(vectors), sizeof vectors)));
        return int80(146, 1, reinterpret_cast<uintptr_t>(at), 2);
    }
    return -EINVAL;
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

// Megabytes in one write, of zeros from pages never touched: they cost the probe nothing.
bool flood(size_t megabytes)
{
    const size_t size = megabytes << 20;
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED)
        return false;
    for (size_t done = 0; done < size;) {
        const ssize_t put = write(1, static_cast<char*>(pages) + done, size - done);
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "in" && argc == 3) {
        printf("%02x\n", in_dx(port_arg(argv, 2)));
    } else if (mode == "in-many" && argc == 3) {
        for (long n = atol(argv[2]); n > 0; n--)
            in_dx(0x379);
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
    } else if (mode == "stop-self") {
        // Its SIGSTOP reaches it, then its group-stop: the tracer resumes it from there.
        raise(SIGSTOP);
    } else if (mode == "exit" && argc == 3) {
        return atoi(argv[2]);
    } else if (mode == "status") {
        print_status_lines("/proc/self/status", "");
        print_status_lines("/proc/" + std::to_string(getppid()) + "/status", "parent ");
        printf("securebits 0x%x\n", unsigned(prctl(PR_GET_SECUREBITS, 0, 0, 0, 0)));
        printf("seize %s\n", answer(ptrace(PTRACE_SEIZE, getppid(), nullptr, nullptr)));
        // Whom its ids are outside its user namespace: INSIDE OUTSIDE COUNT.
        unsigned inside = 0, outside = 0, count = 0;
        FILE* map = fopen("/proc/self/uid_map", "re");
        if (map && fscanf(map, "%u %u %u", &inside, &outside, &count) == 3)
            printf("uid_map %u %u %u\n", inside, outside, count);
        if (map)
            fclose(map);
    } else if (mode == "do") {
        int fd = -1;
        for (int i = 2; i < argc; i++) {
            if (strcmp(argv[i], "exec") == 0 || strcmp(argv[i], "execveat") == 0) {
                // The probe again, told which fd it had, with the steps left.
                printf("%s\n", argv[i]);
                fflush(stdout);
                std::string had = "fd=" + std::to_string(fd);
                std::vector<char*> again = {argv[0], argv[1], had.data()};
                again.insert(again.end(), argv + i + 1, argv + argc + 1);
                if (strcmp(argv[i], "exec") == 0)
                    execv("/proc/self/exe", again.data());
                else
                    syscall(SYS_execveat, AT_FDCWD, "/proc/self/exe", again.data(), environ, 0);
                printf("%s %s\n", argv[i], answer(-1));
                return 1;
            }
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
    } else if (mode == "opens") {
        for (int i = 2; i < argc; i++)
            one_open(argv[i]);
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
    } else if (mode == "emit" && argc == 3) {
        // Its name by that route, a port access, then what the writes returned, by the route a
        // program uses most.
        const std::string route = argv[2];
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        std::string text = route + " " + std::string(150, '.') + "\n";
        if (route == "dup2") {
            const int file = int(syscall(SYS_memfd_create, "elsewhere", 0));
            dup2(file, 1);
            text = "elsewhere\n";
        }
        const long first = emit(route == "dup2" ? "write" : route, text);
        out_dx(0x378, 0x5a);
        const long second = emit(route == "dup2" ? "write" : route, text);
        fprintf(stderr, "%ld %ld\n", first, second);
    } else if (mode == "wait-forever") {
        // Output and an access traced, then nothing more until the simulator is killed.
        write(1, "before\n", 7);
        out_dx(0x378, 0x5a);
        for (;;)
            pause();
    } else if (mode == "flood" && argc == 3) {
        return flood(size_t(atol(argv[2]))) ? 0 : 1;
    } else if (mode == "beside-flood" && argc == 3) {
        // Ten lines of the main thread's, each a write of its own, while a thread floods.
        bool flooded = false;
        std::thread flooder([&] { flooded = flood(size_t(atol(argv[2]))); });
        // The flood under way: its bytes wait in the pipe (an ioctl the kernel answers).
        for (int queued = 0; ioctl(1, FIONREAD, &queued) == 0 && queued == 0;)
            usleep(1000);
        for (int n = 0; n < 10; n++)
            write(1, "line\n", 5);
        flooder.join();
        if (!flooded)
            return 1;
    } else if (mode == "stop-terminal" && argc == 3) {
        // The terminal on fd 2 told to stop its output (as ^S does), then KiB to fd 1, which is
        // relayed to the same terminal.
        printf("stop %s\n", answer(tcflow(2, TCOOFF)));
        fflush(stdout);
        const std::string text(size_t(atol(argv[2])) << 10, 'x');
        for (size_t done = 0; done < text.size();) {
            const ssize_t put = write(1, text.data() + done, text.size() - done);
            if (put <= 0)
                return 1;
            done += size_t(put);
        }
    } else if (mode == "reopen-stdout" && argc == 3) {
        // Its standard output closed, the pipe then has no writer of the program's; opened again
        // through a path-only fd, it takes KiB more.
        const int path = open("/proc/self/fd/1", O_PATH | O_CLOEXEC);
        write(1, "before\n", 7);
        close(1);
        const int again = open(("/proc/self/fd/" + std::to_string(path)).c_str(), O_WRONLY);
        const std::string text(size_t(atol(argv[2])) << 10, 'y');
        for (size_t done = 0; again >= 0 && done < text.size();) {
            const ssize_t put = write(again, text.data() + done, text.size() - done);
            if (put <= 0)
                return 1;
            done += size_t(put);
        }
        if (again < 0) {
            fprintf(stderr, "reopen %s\n", answer(-1));
            return 1;
        }
        dup2(again, 1);
    } else if (mode == "fds") {
        // Its open fds, but the one that lists them.
        DIR* fds = opendir("/proc/self/fd");
        std::string listed;
        while (const dirent* entry = fds ? readdir(fds) : nullptr)
            if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(fds))
                listed += std::string(" ") + entry->d_name;
        if (fds)
            closedir(fds);
        printf("fds%s\n", listed.c_str());
    } else if (mode == "exhaust" && (argc == 2 || argc == 3)) {
        // The card powered, then threads until its user may have no more (RLIMIT_NPROC), each
        // waiting for good; then a line, and with a FIFO, a blocking open of it, a writer there
        // already (its own open for both ends).
        out_dx(0x378, 0xf0);
        const int both = argc == 3 ? open(argv[2], O_RDWR | O_NONBLOCK) : -1;
        pthread_attr_t small;
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, 64 << 10);
        int made = 0;
        for (pthread_t thread; pthread_create(&thread, &small, [](void*) -> void* {
                                   for (;;)
                                       pause();
                               }, nullptr) == 0;)
            made++;
        printf("threads %s\n", made > 0 ? "made" : "none");
        fflush(stdout);
        if (both >= 0)
            printf("fifo %s\n", answer(open(argv[2], O_RDONLY)));
    } else if (mode == "take-terminal") {
        // A process group of its own, which takes the foreground of the terminal on fd 0 (the
        // call's SIGTTOU ignored) and sets TOSTOP, then powers the card: a write to the terminal
        // from any other group then stops the writer, or fails where its group is orphaned.
        signal(SIGTTOU, SIG_IGN);
        printf("group %s\n", answer(setpgid(0, 0)));
        printf("foreground %s\n", answer(tcsetpgrp(0, getpgrp())));
        termios settings;
        long set = tcgetattr(0, &settings);
        settings.c_lflag |= TOSTOP;
        set = set == 0 ? tcsetattr(0, TCSANOW, &settings) : set;
        printf("tostop %s\n", answer(set));
        fflush(stdout);
        out_dx(0x378, 0xf0);
    } else if (mode == "ldt") {
        if (in_from_ldt() != 0)
            printf("no LDT segment here\n");
    } else {
        return 2;
    }
    puts("after");
    return 0;
}
