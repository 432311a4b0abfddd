// SPDX-License-Identifier: GPL-2.0-or-later
// IN and OUT without port permission fault (#GP); the tracer does them on the card instead.
#include "linux/loop/tracer.h"
#include "language.h"

#include <cstdio>
#include <cstring>
#include <sys/ptrace.h>
#include <sys/user.h>

namespace sim {

namespace {

// The kernel's flat user code segments, based at 0: any other (an LDT one) may have a base.
constexpr uint64_t kUserCode64 = 0x33;
constexpr uint64_t kUserCode32 = 0x23;

} // namespace

Emulated emulate_port(Tracer& tracer, pid_t pid, int* deliver)
{
    *deliver = 0;
    user_regs_struct regs{};
    if (const Result got = get_registers(pid, &regs); got != Result::Done) {
        if (got == Result::Gone)
            return Emulated::Done; // its end is for waitpid to report
        tool_error(tracer.session, _("cannot read the registers at a fault: %s"), strerror(errno));
        return Emulated::Failed;
    }
    const uint64_t address = regs.rip;
    if (regs.cs != kUserCode64 && regs.cs != kUserCode32) {
        tool_error(tracer.session,
                   _("a fault at 0x%llx: code segment 0x%llx is not a flat one of the kernel's: instructions "
                   "in an LDT segment are not decoded"), (unsigned long long)address, (unsigned long long)regs.cs);
        return Emulated::Failed;
    }
    // The code as it is now, decoded at each access: it may have been rewritten since the last.
    uint8_t code[kMaxInsnLength];
    size_t got = 0;
    if (read_memory_start(pid, address, code, sizeof code, &got) != Result::Done)
        return Emulated::NotPort;
    const PortInsn insn = decode_port_insn(code, got, regs.cs == kUserCode64);
    if (insn.op == PortOp::None)
        return Emulated::NotPort;

    const int port = insn.dx ? int(regs.rdx & 0xFFFF) : insn.port;
    bool signal_now = false;
    switch (insn.op) {
    case PortOp::InDx:
    case PortOp::InImm: {
        uint8_t value;
        if (!port_in(tracer.session, uint16_t(port), &value, &signal_now)) {
            tool_error(tracer.session, _("IN from port 0x%x at 0x%llx: nothing there on the simulated PC (its parallel "
                                         "port is at 0x378 to 0x37f and 0x778 to 0x77a)"),
                       port, (unsigned long long)address);
            return Emulated::Failed;
        }
        regs.rax = (regs.rax & ~0xFFull) | value;
        break;
    }
    case PortOp::OutDx:
    case PortOp::OutImm:
        if (!port_out(tracer.session, uint16_t(port), uint8_t(regs.rax), &signal_now)) {
            tool_error(tracer.session, _("OUT to port 0x%x at 0x%llx: nothing there on the simulated PC (its parallel "
                                         "port is at 0x378 to 0x37f and 0x778 to 0x77a)"),
                       port, (unsigned long long)address);
            return Emulated::Failed;
        }
        break;
    case PortOp::WideIn:
        tool_error(tracer.session, _("16- or 32-bit IN from port 0x%x at 0x%llx: not emulated, only byte accesses are"),
                   port, (unsigned long long)address);
        return Emulated::Failed;
    case PortOp::WideOut:
        tool_error(tracer.session, _("16- or 32-bit OUT to port 0x%x at 0x%llx: not emulated, only byte accesses are"),
                   port, (unsigned long long)address);
        return Emulated::Failed;
    case PortOp::String:
        tool_error(tracer.session, _("INS or OUTS on port 0x%x at 0x%llx: string port instructions are not emulated"),
                   port, (unsigned long long)address);
        return Emulated::Failed;
    case PortOp::None:
        return Emulated::NotPort;
    }
    regs.rip += insn.length;
    if (const Result set = set_registers_to_rip(pid, regs); set != Result::Done) {
        if (set == Result::Gone)
            return Emulated::Done;
        tool_error(tracer.session, _("resuming after the port instruction at 0x%llx: %s"), (unsigned long long)address,
                   strerror(errno));
        return Emulated::Failed;
    }
    if (signal_now)
        *deliver = tracer.options.signal;
    return Emulated::Done;
}

} // namespace sim
