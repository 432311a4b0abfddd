// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/stops/port_instruction.h"

namespace sim {

namespace {

bool is_legacy_prefix(uint8_t b)
{
    switch (b) {
    case 0xF0: case 0xF2: case 0xF3:                         // lock, repne, rep
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: // segments
    case 0x66: case 0x67:                                    // operand and address size
        return true;
    default:
        return false;
    }
}

} // namespace

PortInsn decode_port_insn(const uint8_t* code, size_t size, bool long_mode)
{
    PortInsn insn;
    if (size > kMaxInsnLength)
        size = kMaxInsnLength;
    size_t i = 0;
    // An operand-size prefix makes a byte form no wider, and segment or REX prefixes change
    // nothing for IN and OUT.
    while (i < size && (is_legacy_prefix(code[i]) || (long_mode && (code[i] & 0xF0) == 0x40)))
        i++;
    if (i >= size)
        return insn;
    const uint8_t opcode = code[i++];
    switch (opcode) {
    case 0xEC: insn.op = PortOp::InDx; insn.dx = true; break;
    case 0xEE: insn.op = PortOp::OutDx; insn.dx = true; break;
    case 0xED: insn.op = PortOp::WideIn; insn.dx = true; break;
    case 0xEF: insn.op = PortOp::WideOut; insn.dx = true; break;
    case 0xE4: case 0xE5: case 0xE6: case 0xE7:
        if (i >= size)
            return insn;
        insn.op = opcode == 0xE4 ? PortOp::InImm
                : opcode == 0xE6 ? PortOp::OutImm
                : opcode == 0xE5 ? PortOp::WideIn
                                 : PortOp::WideOut;
        insn.port = code[i++];
        break;
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:
        insn.op = PortOp::String;
        insn.dx = true;
        break;
    default:
        return insn;
    }
    insn.length = uint8_t(i);
    return insn;
}

} // namespace sim
