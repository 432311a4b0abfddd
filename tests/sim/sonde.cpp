// A probe that does one kind of port access, or asks for ports, to see what the simulator
// makes of it. Runs only under eurochip-sim: on its own it would fault (or, with the
// privilege, reach the real ports).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/syscall.h>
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
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Cap", 0) == 0 || line.rfind("NoNewPrivs", 0) == 0)
                printf("%s\n", line.c_str());
    } else {
        return 2;
    }
    puts("after");
    return 0;
}
