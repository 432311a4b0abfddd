// SPDX-License-Identifier: GPL-2.0-or-later
#include "faults.h"

#include "session_state.h"

namespace sim {

namespace {

// splitmix64: the same flips from the same seed, whatever the C++ library.
uint64_t next_random(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

bool contact_flips(Session& session)
{
    const double rate = session.options.bad_contact;
    if (rate <= 0)
        return false;
    // 53 random bits as a fraction in [0, 1).
    const double draw = double(next_random(session.random) >> 11) * 0x1.0p-53;
    return draw < rate;
}

int device_request_fault(Session& session)
{
    session.device_requests++;
    return session.device_requests == session.options.fail_access ? session.options.fail_access_errno : 0;
}

// --busy: what is left of the other program's hold, which runs from the program's first look.
long hold_left_us(Session& session)
{
    if (session.options.busy_us <= 0)
        return 0;
    const long now = long(session_clock_us(session));
    if (session.busy_from_us < 0)
        session.busy_from_us = now;
    const long left = session.busy_from_us + session.options.busy_us - now;
    return left > 0 ? left : 0;
}

long claim_wait_us(Session& session)
{
    return session.options.gpio ? 0 : hold_left_us(session);
}

const char* port_holder(Session& session)
{
    // A program of the user's on /dev/parport0, as ppdev names it.
    return claim_wait_us(session) > 0 ? "ppdev0" : nullptr;
}

const char* line_holder(Session& session)
{
    // A GPIO tool's own consumer name, as the kernel keeps it.
    return session.options.gpio && hold_left_us(session) > 0 ? "gpioset" : nullptr;
}

} // namespace sim
