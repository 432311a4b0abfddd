// SPDX-License-Identifier: GPL-2.0-or-later
// The hooks that every backend calls: the card answers the port, the trace records it all.
#include "faults.h"
#include "language.h"
#include "session_state.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

void count_access(Session& session, bool* signal_now)
{
    session.accesses++;
    *signal_now = session.options.signal != 0 && session.accesses == session.options.signal_after;
}

} // namespace

uint8_t status_now(const Session& session)
{
    if (session.options.no_port)
        return kFloatingBus;
    if (session.options.no_adapter)
        return kStatusNoAdapter;
    return card_status(session.card);
}

bool port_out(Session& session, uint16_t port, uint8_t value, bool* signal_now)
{
    *signal_now = false;
    // The status register only reads: a write there is a fault in the program.
    if (port != kPortData)
        return false;
    // With no port there, the write goes nowhere; with no adapter, it stays in the register.
    bool presented = false;
    if (session.options.no_adapter)
        session.card.data = value;
    else if (!session.options.no_port)
        presented = card_write_data(session.card, value);
    trace_port(session.trace, true, port, value);
    if (session.vcd.file)
        vcd_port(session.vcd, trace_clock_us(session.trace), true, port, value);
    // Without a card there is no contact to be bad.
    if (presented && session.card.present && contact_flips(session)) {
        session.card.flipped = true;
        trace_line(session.trace, "flip %zu\n", session.card.position + 1);
    }
    count_access(session, signal_now);
    return true;
}

bool port_in(Session& session, uint16_t port, uint8_t* value, bool* signal_now)
{
    *signal_now = false;
    if (port != kPortData && port != kPortStatus)
        return false;
    if (port == kPortStatus)
        *value = status_now(session);
    else
        *value = session.options.no_port ? kFloatingBus : session.card.data;
    trace_port(session.trace, false, port, *value);
    if (session.vcd.file)
        vcd_port(session.vcd, trace_clock_us(session.trace), false, port, *value);
    count_access(session, signal_now);
    return true;
}

void record_write(Session& session, int fd, const uint8_t* bytes, size_t count)
{
    trace_write(session.trace, fd, bytes, count);
}

void record_end(Session& session, bool signalled, int code)
{
    session.ended = true;
    trace_end(session.trace, signalled, code);
}

void tool_verror(Session& session, const char* format, va_list args)
{
    session.failed = true;
    char* message = nullptr;
    if (vasprintf(&message, format, args) < 0)
        message = nullptr;
    // One write, so that the line never mixes with the program's own output.
    char* line = nullptr;
    const int length = asprintf(&line, _("eurochip-sim: %s\n"), message ? message : format);
    if (length > 0)
        fwrite(line, 1, size_t(length), stderr);
    free(line);
    free(message);
}

int tool_error(Session& session, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    tool_verror(session, format, args);
    va_end(args);
    return kExitToolFailure;
}

} // namespace sim
