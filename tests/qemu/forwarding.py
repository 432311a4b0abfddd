# SPDX-License-Identifier: GPL-2.0-or-later
"""What QEMU's isa-parallel asks of a host's /dev/parport0 for each of the guest's accesses,
then what the host's ppdev and parport_pc do with them, as eurochip-sim (the host) traces them."""
# QEMU's hw/char/parallel.c for the requests; each rule below is QEMU's or the kernel's own.

# QEMU's state at reset: the data register as 0xff, the control register as nInit and
# nSelectIn with its two top bits set. The host kernel's copy of the control register, as its
# parport_pc leaves a port it has probed.
QEMU_DATA, QEMU_CONTROL, HOST_CONTROL = 0xFF, 0xCC, 0x0C
# The host's parport_pc writes no interrupt enable on a port without an interrupt line.
HOST_WRITABLE = 0xEF
DIRECTION, LINES = 0x20, 0x0F


def forwarded(guest, base):
    """guest: the guest's byte accesses to the port at base, in order, each (rank, "out" or
    "in", address, value). Returns the host's accesses, each ("out" or "in", address, value,
    rank): rank is the guest access's that made it, None for QEMU's status read at its start
    (value None: whatever the port said). Second, faults: guest accesses that would have made
    QEMU ask for something not followed here."""
    # QEMU reads the status register once as it starts: an answer tells it a port is behind.
    host = [("in", base + 1, None, None)]
    data, control, ctr = QEMU_DATA, QEMU_CONTROL, HOST_CONTROL
    faults = []

    def frob(mask, value, rank):
        """parport_pc's frob_control: the host's copy changed, then written whole."""
        nonlocal ctr
        ctr = ((ctr & ~mask) ^ value) & HOST_WRITABLE
        host.append(("out", base + 2, ctr, rank))

    for rank, kind, address, value in guest:
        offset = address - base
        if offset == 0 and kind == "out":
            # QEMU leaves out a data write that repeats the last value written.
            if value != data:
                host.append(("out", base, value, rank))
                data = value
        elif offset == 0:
            host.append(("in", base, value, rank))
        elif offset == 1 and kind == "in":
            # Bit 0 is QEMU's own EPP timeout flag, clear until an EPP cycle fails: the guest
            # sees the host's status as it is only while that bit is clear there too.
            host.append(("in", base + 1, value, rank))
        elif offset == 2 and kind == "out":
            wanted = value | 0xC0
            # Nor a control write that changes nothing.
            if wanted == control:
                continue
            request = value
            # A change of direction first, by PPDATADIR; then PPWCONTROL without that bit.
            if (wanted ^ control) & DIRECTION:
                frob(DIRECTION, wanted & DIRECTION, rank)
                request &= ~DIRECTION
            # PPWCONTROL: the host kernel takes the direction bit as a turn to input.
            if request & DIRECTION:
                frob(DIRECTION, DIRECTION, rank)
            frob(LINES, request & LINES, rank)
            control = wanted
        elif offset in (3, 4):
            # An EPP cycle only with these control bits; QEMU would then read or write the
            # device file itself.
            cycle = DIRECTION | 0x04 if kind == "in" else 0x04
            if control & (DIRECTION | LINES) == cycle:
                faults.append(f"an EPP cycle at 0x{address:x} (QEMU's log, line {rank + 1}): not followed")
        # Anything else QEMU answers itself: a status write, a control read (from its own copy),
        # base + 5 to 7, the ECP registers.
    return host, faults


def compare(host, simulated):
    """A fault line when the simulator's accesses (("out" or "in", address, value) each) are
    not the host's that QEMU's requests make, showing where; None when they are."""
    for i, (want, got) in enumerate(zip(host, simulated)):
        if want[:2] != got[:2] or (want[2] is not None and want[2] != got[2]):
            show = lambda a: ", ".join(f"{g} 0x{ad:x} " + ("?" if v is None else f"0x{v:02x}")
                                       for g, ad, v, *_ in a)
            return (f"from the simulator's access {i + 1} on: {show(simulated[i:i + 3])} instead "
                    f"of {show(host[i:i + 3])} (QEMU's log, line {want[3] + 1})")
    if len(host) != len(simulated):
        return f"the simulator traced {len(simulated)} accesses, QEMU's requests make {len(host)}"
    return None
