// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/devices/parport_pc.h"

#include <cerrno>
#include <linux/parport.h>

namespace sim {

namespace {

// parport_ieee1284_terminate: back to compatibility mode. The kernel's waits for the
// peripheral change nothing here: the adapter answers none of its handshakes.
void terminate(Session& session, KernelPort& kernel, int* port_mode, bool* signal_now)
{
    switch (*port_mode) {
    case IEEE1284_MODE_EPP:
    case IEEE1284_MODE_EPPSL:
    case IEEE1284_MODE_EPPSWE:
        frob_control(session, kernel, PARPORT_CONTROL_INIT, 0, signal_now);
        frob_control(session, kernel, PARPORT_CONTROL_SELECT | PARPORT_CONTROL_INIT,
                     PARPORT_CONTROL_SELECT | PARPORT_CONTROL_INIT, signal_now);
        break;
    default:
        // ECP too: a mode set by PPSETMODE is in its forward idle phase.
        frob_control(session, kernel, PARPORT_CONTROL_SELECT | PARPORT_CONTROL_AUTOFD, PARPORT_CONTROL_SELECT,
                     signal_now);
        frob_control(session, kernel, PARPORT_CONTROL_AUTOFD, PARPORT_CONTROL_AUTOFD, signal_now);
        frob_control(session, kernel, PARPORT_CONTROL_AUTOFD, 0, signal_now);
        break;
    }
    *port_mode = IEEE1284_MODE_COMPAT;
}

} // namespace

unsigned kernel_port_modes()
{
    return PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE | PARPORT_MODE_SAFEININT;
}

void frob_control(Session& session, KernelPort& kernel, uint8_t mask, uint8_t value, bool* signal_now)
{
    kernel.ctr = uint8_t(((kernel.ctr & ~mask) ^ value) & kKernelWritable);
    port_out(session, kPortControl, kernel.ctr, signal_now);
}

void write_control(Session& session, KernelPort& kernel, uint8_t value, bool* signal_now)
{
    // The direction bit is taken as a request to turn the data lines to input, never back.
    if (value & kControlInput)
        data_direction(session, kernel, true, signal_now);
    frob_control(session, kernel, kControlLines, value & kControlLines, signal_now);
}

uint8_t read_control(const KernelPort& kernel)
{
    return kernel.ctr & kControlLines;
}

void data_direction(Session& session, KernelPort& kernel, bool input, bool* signal_now)
{
    frob_control(session, kernel, kControlInput, input ? kControlInput : 0, signal_now);
}

int negotiate(Session& session, KernelPort& kernel, int* port_mode, int mode, bool* signal_now)
{
    if (*port_mode == mode)
        return 0;
    if ((*port_mode & ~IEEE1284_ADDR) == (mode & ~IEEE1284_ADDR)) {
        *port_mode = mode;
        return 0;
    }
    if (*port_mode != IEEE1284_MODE_COMPAT)
        terminate(session, kernel, port_mode, signal_now);
    if (mode == IEEE1284_MODE_COMPAT)
        return 0;
    int request = mode & ~IEEE1284_ADDR;
    switch (mode) {
    case IEEE1284_MODE_ECPSWE:
        request = IEEE1284_MODE_ECP;
        break;
    case IEEE1284_MODE_EPPSL:
    case IEEE1284_MODE_EPPSWE:
        request = IEEE1284_MODE_EPP;
        break;
    case IEEE1284_MODE_BECP:
        return ENOSYS;
    }
    if (mode & IEEE1284_EXT_LINK)
        request = 1 << 7;
    // Events 0 and 1: the request on the data lines, nSelectIn high and nAutoFd low.
    frob_control(session, kernel, PARPORT_CONTROL_STROBE | PARPORT_CONTROL_AUTOFD | PARPORT_CONTROL_SELECT,
                 PARPORT_CONTROL_SELECT, signal_now);
    data_direction(session, kernel, false, signal_now);
    port_out(session, kPortData, uint8_t(request), signal_now);
    frob_control(session, kernel, PARPORT_CONTROL_SELECT | PARPORT_CONTROL_AUTOFD, PARPORT_CONTROL_AUTOFD,
                 signal_now);
    // Event 2 never comes: the adapter raises none of PError, Select and nFault. The kernel
    // gives up once its wait is over.
    frob_control(session, kernel, PARPORT_CONTROL_SELECT | PARPORT_CONTROL_AUTOFD, PARPORT_CONTROL_SELECT,
                 signal_now);
    return EIO;
}

void restore_state(Session& session, KernelPort& kernel, uint8_t saved)
{
    kernel.ctr = saved & kKernelWritable;
    restore_control(session, kernel.ctr);
}

} // namespace sim
