// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated kernel's parport_pc and IEEE 1284 code, as ppdev's requests drive them: no
// interrupt line (the enable never written), a kept copy of the control register that reads
// answer from; each write of the kernel's is one access, traced as the same OUT.
#pragma once

#include "session.h"

#include <cstdint>

namespace sim {

constexpr uint8_t kKernelWritable = 0xEF; // all but the interrupt enable
constexpr uint8_t kControlLines = 0x0F;   // STROBE, AUTOFD, INIT, SELECT

struct KernelPort {
    uint8_t ctr = kControlAtBoot; // parport_pc's copy of the control register
};

// The modes that parport_pc finds on this port: SPP, with data lines that turn to input.
unsigned kernel_port_modes();

// Each below is what the kernel's function of the same name does to the port. *signal_now is
// set when one of its accesses was the --signal point.
void frob_control(Session&, KernelPort&, uint8_t mask, uint8_t value, bool* signal_now);
void write_control(Session&, KernelPort&, uint8_t value, bool* signal_now);
uint8_t read_control(const KernelPort&);
// data_forward, or data_reverse when input: the data lines turned to output or to input.
void data_direction(Session&, KernelPort&, bool input, bool* signal_now);
// parport_negotiate to mode from *port_mode, which it updates: 0, or the errno ppdev's
// PPNEGOT answers (EIO: the peripheral is not IEEE 1284, as the adapter is not).
int negotiate(Session&, KernelPort&, int* port_mode, int mode, bool* signal_now);
// PPCLAIM: the claimant's saved control register written back, as the kernel's claim does.
void restore_state(Session&, KernelPort&, uint8_t saved);

} // namespace sim
