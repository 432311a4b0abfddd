// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated PC's standard parallel port at 0x378: the data register and its lines (a PS/2
// port's direction bit turns them to input), the status and control registers, no EPP or ECP
// registers. It knows nothing of what is plugged in.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint16_t kPortData = 0x378;
constexpr uint16_t kPortStatus = kPortData + 1;
constexpr uint16_t kPortControl = kPortData + 2;

// A bus that nothing drives reads all ones.
constexpr uint8_t kFloatingBus = 0xFF;

// The control register keeps its four lines' bits, the interrupt enable and the data lines'
// direction; its two top bits read as 1.
constexpr uint8_t kControlKept = 0x3F;
constexpr uint8_t kControlInput = 0x20; // the data lines turned to input: the port drives none
// As parport_pc leaves it once it has probed the port: nInit high, nSelectIn low.
constexpr uint8_t kControlAtBoot = 0x0C;

enum class Register {
    Data,
    Status,  // reads the status lines; a write goes nowhere
    Control,
    Absent,  // an EPP (base + 3 to 7) or ECP (base + 0x400 to 0x402) register: none here
    None,    // not an address of the port's
};

Register port_register(uint16_t address);

struct PcPort {
    bool present = true;              // false: nothing at the address (--no-port)
    uint8_t data = 0x00;              // the data register, as last written
    uint8_t control = kControlAtBoot; // its kept bits, as last written
};

// The data lines carry the data register; false when the port drives none of them.
bool data_driven(const PcPort&);

void port_write(PcPort&, Register, uint8_t value);
// What a read gives, the outside driving the status lines at status_lines and, where the
// port drives them not, the data lines at data_lines.
uint8_t port_read(const PcPort&, Register, uint8_t status_lines, uint8_t data_lines);

} // namespace sim
