// SPDX-License-Identifier: GPL-2.0-or-later
// DOS .COM programs under Unicorn: 16-bit real mode, one 64 KiB segment holding a PSP stub and
// the image at 0x100, SP at 0xFFFE. IN and OUT go to the card, INT 21h to dos/int21.cpp, and
// --signal INT@N is a Ctrl-Break: DOS runs INT 23h at the program's next INT 21h call.
#include "dos/machine.h"

#include "language.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sim::dos {

constexpr uint64_t kTimeLimitUs = 5'000'000; // a read-out takes milliseconds
constexpr size_t kMaxImage = 0xFF00 - 2;      // what DOS loads: the segment less PSP and stack

uint16_t reg(Machine& m, int id)
{
    uint32_t value = 0; // Unicorn writes the register's own width
    uc_reg_read(m.uc, id, &value);
    return static_cast<uint16_t>(value);
}

void set_reg(Machine& m, int id, uint16_t value)
{
    uint32_t wide = value;
    uc_reg_write(m.uc, id, &wide);
}

void end_program(Machine& m, bool signalled, int code)
{
    record_end(m.session, signalled, code);
    m.status = signalled ? 128 + code : code;
    m.stopping = true;
    uc_emu_stop(m.uc);
}

void fail(Machine& m, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    tool_verror(m.session, format, args);
    va_end(args);
    m.status = kExitToolFailure;
    m.stopping = true;
    uc_emu_stop(m.uc);
}

namespace {

void push(Machine& m, uint16_t value)
{
    uint16_t sp = reg(m, UC_X86_REG_SP) - 2;
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    uc_mem_write(m.uc, reg(m, UC_X86_REG_SS) * 16ull + sp, bytes, 2);
    set_reg(m, UC_X86_REG_SP, sp);
}

// DOS has seen the break flag at the INT 21h call at saved_cs:saved_ip, before doing it: INT 23h,
// with the carry clear. Without a handler of the program's own, DOS's ends it as broken off.
void deliver_break(Machine& m)
{
    m.break_pending = false;
    uint16_t cs = m.vector_segment[0x23], ip = m.vector_offset[0x23];
    if (cs == kDosSegment) {
        end_program(m, true, SIGINT);
        return;
    }
    m.break_sp = reg(m, UC_X86_REG_SP);
    push(m, m.saved_flags & ~0x0001);
    push(m, kSegment);
    push(m, kBreakReturn);
    m.in_break = true;
    set_reg(m, UC_X86_REG_FLAGS, m.saved_flags & ~0x0301); // carry, IF and TF off
    set_reg(m, UC_X86_REG_CS, cs);
    set_reg(m, UC_X86_REG_IP, ip);
}

// Back from the handler. RETF leaves the flags on the stack, IRET and RETF 2 do not. As MS-DOS
// 2.1 and later, the carry counts only after a RETF: set, the program is aborted; otherwise the
// interrupted call is made again, with the registers as the handler left them.
void break_returned(Machine& m)
{
    m.in_break = false;
    uint16_t sp = reg(m, UC_X86_REG_SP);
    const bool flags_left = sp == static_cast<uint16_t>(m.break_sp - 2);
    if (flags_left)
        sp += 2;
    if (sp != m.break_sp) {
        fail(m, _("the INT 23h handler returned with the stack moved by %d bytes"),
             static_cast<int16_t>(sp - m.break_sp));
        return;
    }
    if (flags_left && (reg(m, UC_X86_REG_FLAGS) & 0x0001)) {
        end_program(m, true, SIGINT);
        return;
    }
    set_reg(m, UC_X86_REG_SP, sp);
    set_reg(m, UC_X86_REG_FLAGS, m.saved_flags);
    set_reg(m, UC_X86_REG_CS, m.saved_cs);
    set_reg(m, UC_X86_REG_IP, m.saved_ip);
}

// Unicorn leaves IP at the start of the translated block during a port hook: each instruction's
// address is noted as it runs, for the port hooks' checks and messages.
uint16_t instruction_ip(Machine& m)
{
    return static_cast<uint16_t>(m.instruction - reg(m, UC_X86_REG_CS) * 16ull);
}

// Every instruction. Stopping from a code hook pauses before the instruction runs: so the
// handler's return is caught.
void on_code(uc_engine*, uint64_t address, uint32_t, void* data)
{
    Machine& m = *static_cast<Machine*>(data);
    m.instruction = address;
    if (address != kBase + kBreakReturn || m.stopping || m.pause != Machine::Pause::none || !m.in_break)
        return;
    m.pause = Machine::Pause::break_returned;
    uc_emu_stop(m.uc);
}

// INS or OUTS at CS:IP, behind any prefixes: a block transfer, which the adapter's single
// lines have no use for.
bool string_instruction(Machine& m)
{
    uint8_t code[15] = {};
    if (uc_mem_read(m.uc, m.instruction, code, sizeof code) != UC_ERR_OK)
        return false;
    for (uint8_t byte : code) {
        if (byte >= 0x6C && byte <= 0x6F)
            return true;
        const bool prefix = byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0x64 ||
                            byte == 0x65 || byte == 0x66 || byte == 0x67 || byte == 0xF0 || byte == 0xF2 ||
                            byte == 0xF3;
        if (!prefix)
            return false;
    }
    return false;
}

bool byte_access(Machine& m, const char* what, uint32_t port, int size)
{
    if (m.stopping || m.pause != Machine::Pause::none)
        return false;
    if (string_instruction(m)) {
        fail(m, _("%sS on port %04Xh at %04X:%04X: string port instructions are not emulated"), what, port,
             reg(m, UC_X86_REG_CS), instruction_ip(m));
        return false;
    }
    if (size == 1)
        return true;
    fail(m, _("%s of %d bytes on port %04Xh at %04X:%04X: the adapter answers byte accesses only"),
         what, size, port, reg(m, UC_X86_REG_CS), instruction_ip(m));
    return false;
}

uint32_t on_in(uc_engine*, uint32_t port, int size, void* data)
{
    Machine& m = *static_cast<Machine*>(data);
    uint8_t value = 0xFF;
    bool signal_now = false;
    if (!byte_access(m, "IN", port, size))
        return 0xFFFFFFFF;
    if (!port_in(m.session, static_cast<uint16_t>(port), &value, &signal_now))
        fail(m, _("IN from port %04Xh at %04X:%04X: no device there"), port, reg(m, UC_X86_REG_CS),
             instruction_ip(m));
    else if (signal_now)
        m.break_pending = true;
    return value;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* data)
{
    Machine& m = *static_cast<Machine*>(data);
    bool signal_now = false;
    if (!byte_access(m, "OUT", port, size))
        return;
    if (!port_out(m.session, static_cast<uint16_t>(port), static_cast<uint8_t>(value), &signal_now))
        fail(m, _("OUT to port %04Xh at %04X:%04X: no device there"), port, reg(m, UC_X86_REG_CS),
             instruction_ip(m));
    else if (signal_now)
        m.break_pending = true;
}

void on_interrupt(uc_engine*, uint32_t intno, void* data)
{
    interrupt(*static_cast<Machine*>(data), intno);
}

// The segment as DOS leaves it for a .COM: PSP (INT 20h at 0, the command tail at 80h), the
// image at 100h, a zero word on top of the stack.
bool load(Machine& m, const char* path, std::vector<uint8_t>& segment)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        int error = errno;
        if (error == ENOENT)
            tool_error(m.session, _("%s: program not found"), path);
        else
            tool_error(m.session, "%s: %s", path, strerror(error));
        m.status = error == ENOENT ? kExitNotFound : kExitCannotRun;
        return false;
    }
    size_t size = fread(segment.data() + kImage, 1, kMaxImage + 1, f);
    bool read_error = ferror(f);
    fclose(f);
    if (read_error || size > kMaxImage) {
        tool_error(m.session, read_error ? _("%s: cannot be read") : _("%s: too large for a .COM program (65278 bytes at most)"),
                   path);
        m.status = kExitCannotRun;
        return false;
    }
    segment[0] = 0xCD, segment[1] = 0x20;
    segment[2] = 0x00, segment[3] = 0xA0; // first segment beyond the program's memory
    segment[kBreakReturn] = 0xF4;         // never run: the code hook catches the return first
    std::string tail;
    for (char** arg = m.options.program + 1; *arg; arg++)
        tail += std::string(" ") + *arg;
    tail.resize(std::min<size_t>(tail.size(), 126));
    segment[0x80] = static_cast<uint8_t>(tail.size());
    memcpy(segment.data() + 0x81, tail.data(), tail.size());
    segment[0x81 + tail.size()] = 0x0D;
    return true;
}

int run(Machine& m)
{
    std::vector<uint8_t> segment(kSize, 0);
    if (!load(m, m.options.program[0], segment))
        return m.status;
    for (int n = 0; n < 256; n++)
        m.vector_segment[n] = kDosSegment, m.vector_offset[n] = n * 4;

    uc_hook hook;
    if (uc_mem_map(m.uc, kBase, kSize, UC_PROT_ALL) != UC_ERR_OK ||
        uc_mem_write(m.uc, kBase, segment.data(), kSize) != UC_ERR_OK ||
        uc_hook_add(m.uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), &m,
                    kBase, kBase + kSize - 1) ||
        uc_hook_add(m.uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &m, 1, 0) ||
        uc_hook_add(m.uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), &m, 1, 0,
                    UC_X86_INS_IN) ||
        uc_hook_add(m.uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), &m, 1, 0,
                    UC_X86_INS_OUT)) {
        tool_error(m.session, _("cannot set up the Unicorn CPU emulator"));
        return kExitToolFailure;
    }
    for (int r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        set_reg(m, r, kSegment);
    set_reg(m, UC_X86_REG_SP, 0xFFFE);
    set_reg(m, UC_X86_REG_FLAGS, 0x0202);

    set_reg(m, UC_X86_REG_IP, kImage);

    auto limit = std::chrono::steady_clock::now() + std::chrono::microseconds(kTimeLimitUs);
    uc_err error;
    size_t timed_out = 0;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            limit - std::chrono::steady_clock::now());
        uint64_t pc = reg(m, UC_X86_REG_CS) * 16ull + reg(m, UC_X86_REG_IP);
        error = uc_emu_start(m.uc, pc, kBase + kSize, std::max<int64_t>(left.count(), 1), 0);
        if (m.stopping)
            return m.status;
        uc_query(m.uc, UC_QUERY_TIMEOUT, &timed_out);
        if (error != UC_ERR_OK || timed_out || m.pause == Machine::Pause::none)
            break;
        Machine::Pause pause = m.pause;
        m.pause = Machine::Pause::none;
        if (pause == Machine::Pause::deliver_break)
            deliver_break(m);
        else
            break_returned(m);
        if (m.stopping)
            return m.status;
    }
    uint16_t cs = reg(m, UC_X86_REG_CS), ip = reg(m, UC_X86_REG_IP);
    if (timed_out)
        fail(m, _("the program was still running after %llu s (stopped at %04X:%04X)"),
             static_cast<unsigned long long>(kTimeLimitUs / 1'000'000), cs, ip);
    else if (error != UC_ERR_OK)
        fail(m, _("the program stopped at %04X:%04X: %s"), cs, ip, uc_strerror(error));
    else
        fail(m, _("the program stopped at %04X:%04X without ending through INT 21h function 4Ch"),
             cs, ip);
    return m.status;
}

} // namespace
} // namespace sim::dos

namespace sim {

int run_dos(Session& session, const Options& options)
{
    if (options.refuse_port) {
        tool_error(session, _("--refuse-port: a DOS program is never refused the port"));
        return kExitToolFailure;
    }
    if (options.gpio) {
        tool_error(session, _("--gpio: a DOS program has no GPIO chip"));
        return kExitToolFailure;
    }
    if (options.busy_us || options.fail_access) {
        tool_error(session, options.busy_us ? _("--busy: a DOS program has no /dev/parport0 to find busy")
                                            : _("--fail-access: a DOS program makes no ppdev requests to fail"));
        return kExitToolFailure;
    }
    if (options.signal && options.signal != SIGINT) {
        tool_error(session, _("--signal: a DOS program only gets a Ctrl-Break (INT)"));
        return kExitToolFailure;
    }
    // The program's writes are the tool's own: a reader that has gone is a failed write for the
    // program to see, not the end of the tool.
    signal(SIGPIPE, SIG_IGN);
    dos::Machine machine{session, options};
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &machine.uc) != UC_ERR_OK) {
        tool_error(session, _("cannot start the Unicorn CPU emulator"));
        return kExitToolFailure;
    }
    int status = dos::run(machine);
    uc_close(machine.uc);
    return status;
}

} // namespace sim
