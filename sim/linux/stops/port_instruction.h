// SPDX-License-Identifier: GPL-2.0-or-later
// Recognises the x86 port instructions (IN, OUT, INS, OUTS) in the bytes at a faulting address.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr size_t kMaxInsnLength = 15; // the longest x86 instruction

enum class PortOp : uint8_t {
    None,     // not a port instruction
    InDx,     // IN AL, DX
    OutDx,    // OUT DX, AL
    InImm,    // IN AL, imm8
    OutImm,   // OUT imm8, AL
    WideIn,   // IN AX/EAX, DX or imm8
    WideOut,  // OUT DX or imm8, AX/EAX
    String,   // INS, OUTS
};

struct PortInsn {
    PortOp op = PortOp::None;
    uint8_t length = 0; // whole instruction, prefixes included
    uint8_t port = 0;   // the immediate port of the imm8 forms
    bool dx = false;    // the port is in DX
};

// long_mode: 64-bit code, where 0x40-0x4F are REX prefixes rather than INC/DEC.
PortInsn decode_port_insn(const uint8_t* code, size_t size, bool long_mode);

} // namespace sim
