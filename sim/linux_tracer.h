// The tracer's state while a Linux program runs under the simulator.
#pragma once

#include "session.h"
#include "x86_port.h"

#include <array>
#include <cstdint>
#include <sys/types.h>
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

// A write to standard output, seen on entry, recorded on exit once its result is known.
struct PendingWrite {
    pid_t pid;
    uint16_t tag;
    uint32_t arch;
    uint64_t args[6];
};

struct Tracer {
    Session& session;
    const Options& options;
    InsnCache cache;
    std::vector<PendingWrite> pending;
    std::vector<uint8_t> bytes; // reused for each recorded write
    std::vector<pid_t> tracees; // live tracees
    std::vector<pid_t> fresh;   // new tracees whose first SIGSTOP is still to come
};

enum class Emulated { Done, NotPort, Failed };

// At a SIGSEGV from the kernel: emulate the port instruction at the tracee's IP. *deliver is
// the signal to continue with (0, or the --signal one).
Emulated emulate_port(Tracer&, pid_t, int* deliver);

// At a seccomp stop; false when the run must stop (the tool failed).
bool on_seccomp_stop(Tracer&, pid_t);
// At a syscall stop, which follows a traced write.
bool on_syscall_stop(Tracer&, pid_t);

} // namespace sim
