// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS services a .COM program may ask of INT 21h here: write to a handle, device
// information, interrupt vectors, terminate. Anything else stops the run with an error.
#include "dos/machine.h"

#include "language.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace sim::dos {
namespace {

constexpr uint16_t kCarry = 0x0001;

void succeed(Machine& m)
{
    set_reg(m, UC_X86_REG_FLAGS, reg(m, UC_X86_REG_FLAGS) & ~kCarry);
}

// Writes all it can; returns how many bytes reached the host's descriptor.
size_t write_host(int fd, const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// AH=40h: BX handle, CX count, DS:DX the bytes. A full disk is a short count with CF clear.
void write_handle(Machine& m)
{
    uint16_t handle = reg(m, UC_X86_REG_BX);
    uint16_t count = reg(m, UC_X86_REG_CX);
    uint64_t address = reg(m, UC_X86_REG_DS) * 16ull + reg(m, UC_X86_REG_DX);
    if (handle != 1 && handle != 2) {
        fail(m, _("INT 21h function 40h: write to handle %u, only standard output (1) and "
                "standard error (2) are emulated"), handle);
        return;
    }
    std::vector<uint8_t> bytes(count);
    if (count && uc_mem_read(m.uc, address, bytes.data(), count) != UC_ERR_OK) {
        fail(m, _("INT 21h function 40h: the %u bytes at %04X:%04X are outside the program's "
                "memory"), count, reg(m, UC_X86_REG_DS), reg(m, UC_X86_REG_DX));
        return;
    }
    const size_t written = write_host(handle, bytes.data(), count);
    if (written > 0)
        record_write(m.session, handle, bytes.data(), written);
    set_reg(m, UC_X86_REG_AX, static_cast<uint16_t>(written));
    succeed(m);
}

// AX=4400h: device information. The simulator's own descriptor decides: a terminal is the
// console (a character device), anything else a file on drive C:.
void device_information(Machine& m)
{
    uint16_t handle = reg(m, UC_X86_REG_BX);
    if (handle > 2) {
        fail(m, _("INT 21h function 4400h: handle %u is not open, only 0, 1 and 2 are"), handle);
        return;
    }
    uint16_t info = isatty(handle) ? 0x80D3 : 0x0002;
    set_reg(m, UC_X86_REG_DX, info);
    set_reg(m, UC_X86_REG_AX, info);
    succeed(m);
}

} // namespace

void interrupt(Machine& m, uint32_t intno)
{
    if (m.stopping || m.pause != Machine::Pause::none)
        return;
    uint16_t ax = reg(m, UC_X86_REG_AX);
    uint8_t ah = ax >> 8, al = ax & 0xFF;
    // A software INT has already stepped over its two bytes.
    uint16_t ip = reg(m, UC_X86_REG_IP) - 2, cs = reg(m, UC_X86_REG_CS);
    if (intno != 0x21) {
        fail(m, _("interrupt %02Xh at %04X:%04X is not emulated (only INT 21h is)"), intno, cs, ip);
        return;
    }
    // As with BREAK=ON, every call looks at the break flag before it does anything.
    if (m.break_pending) {
        m.saved_cs = cs;
        m.saved_ip = ip;
        m.saved_flags = reg(m, UC_X86_REG_FLAGS);
        m.pause = Machine::Pause::deliver_break;
        uc_emu_stop(m.uc);
        return;
    }
    switch (ah) {
    case 0x40:
        write_handle(m);
        return;
    case 0x44:
        if (al == 0x00) {
            device_information(m);
            return;
        }
        break;
    case 0x25: // set vector AL to DS:DX
        m.vector_segment[al] = reg(m, UC_X86_REG_DS);
        m.vector_offset[al] = reg(m, UC_X86_REG_DX);
        return;
    case 0x35: // get vector AL into ES:BX
        set_reg(m, UC_X86_REG_ES, m.vector_segment[al]);
        set_reg(m, UC_X86_REG_BX, m.vector_offset[al]);
        return;
    case 0x4C:
        end_program(m, false, al);
        return;
    }
    if (ah == 0x44)
        fail(m, _("INT 21h function %04Xh at %04X:%04X is not emulated"), ax, cs, ip);
    else
        fail(m, _("INT 21h function %02Xh at %04X:%04X is not emulated"), ah, cs, ip);
}

} // namespace sim::dos
