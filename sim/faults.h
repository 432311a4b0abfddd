// SPDX-License-Identifier: GPL-2.0-or-later
// Faults of the adapter and of the port, decided here for every backend: the port hooks of
// session.h apply those of the lines, a backend asks the ones of the parallel port device.
#pragma once

#include "session.h"

#include <cstdint>

namespace sim {

// --bad-contact: whether the bit the card has just presented reaches the port flipped.
bool contact_flips(Session&);

// --fail-access: counts a request on the parallel port device; the errno it must fail with,
// or 0 when it goes ahead.
int device_request_fault(Session&);

// --busy: how many microseconds a claim must still wait for the other program to release the
// port; 0 when it may go ahead now, or when the other program holds a GPIO line instead. The
// hold runs from the program's first look at the port or the line (these, or port_holder), however
// long it took to start: it is always found held at first.
long claim_wait_us(Session&);

// The other program's name while it holds the port (as the kernel lists it), else null.
const char* port_holder(Session&);
// With --gpio: the other program's consumer name while it holds the card's supply line, else null.
const char* line_holder(Session&);

} // namespace sim
