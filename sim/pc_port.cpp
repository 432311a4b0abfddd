// SPDX-License-Identifier: GPL-2.0-or-later
#include "pc_port.h"

namespace sim {

Register port_register(uint16_t address)
{
    if (address == kPortData)
        return Register::Data;
    if (address == kPortStatus)
        return Register::Status;
    if (address == kPortControl)
        return Register::Control;
    if ((address >= kPortData + 3 && address <= kPortData + 7) ||
        (address >= kPortData + 0x400 && address <= kPortData + 0x402))
        return Register::Absent;
    return Register::None;
}

bool data_driven(const PcPort& port)
{
    return port.present && !(port.control & kControlInput);
}

void port_write(PcPort& port, Register reg, uint8_t value)
{
    if (!port.present)
        return;
    if (reg == Register::Data)
        port.data = value; // latched even while the lines are turned to input
    else if (reg == Register::Control)
        port.control = value & kControlKept;
}

uint8_t port_read(const PcPort& port, Register reg, uint8_t status_lines, uint8_t data_lines)
{
    if (!port.present)
        return kFloatingBus;
    switch (reg) {
    case Register::Data:
        return data_driven(port) ? port.data : data_lines;
    case Register::Status:
        return status_lines;
    case Register::Control:
        return uint8_t(~kControlKept | port.control);
    case Register::Absent:
    case Register::None:
        break;
    }
    return kFloatingBus;
}

} // namespace sim
