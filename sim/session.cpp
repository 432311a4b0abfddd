// SPDX-License-Identifier: GPL-2.0-or-later
// The hooks that every backend calls: the PC's port takes the access, the adapter carries its
// lines to the card and back, the trace and the waveform record it all.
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
    if (session.options.signal != 0 && session.accesses == session.options.signal_after)
        *signal_now = true;
}

// The card's contacts are at these levels now: what it presents, and what its faults make of it.
void contacts_set(Session& session, Contacts contacts)
{
    const bool presented = card_sees(session.card, contacts);
    if (presented || !card_powered(session.card))
        session.adapter.flipped = false;
    // --pull-out: as it would present the next bit, the card is gone.
    const long pull_out = session.options.pull_out;
    if (presented && session.adapter.card && pull_out && session.card.bits_presented > pull_out) {
        session.adapter.card = false;
        trace_line(session.trace, "pull-out\n");
    }
    // Without a card there is no contact to be bad.
    if (presented && session.adapter.card && contact_flips(session)) {
        session.adapter.flipped = true;
        trace_line(session.trace, "flip %zu\n", session.card.position + 1);
    }
}

// The data lines may carry something else now: the card sees it through the adapter.
void lines_changed(Session& session, bool was_driven)
{
    const bool driven = data_driven(session.port);
    if (was_driven && !driven)
        session.turned_to_input++;
    // With --gpio the adapter is on the chip's lines.
    if (!session.adapter.plugged || session.options.gpio)
        return;
    contacts_set(session, adapter_lines(session.adapter, driven ? session.port.data : 0x00));
}

// The status lines as the adapter drives them.
uint8_t status_lines(const Session& session)
{
    return session.options.gpio ? kStatusNoAdapter : adapter_status(session.adapter, session.card);
}

void sample(Session& session)
{
    if (session.vcd.file)
        vcd_sample(session.vcd, trace_clock_us(session.trace), session_levels(session));
}

} // namespace

Levels session_levels(const Session& session)
{
    uint8_t lines = 0;
    if (session.options.gpio)
        for (unsigned role = 0; role < kGpioRoles; role++)
            lines |= uint8_t(gpio_line_level(session, session.gpio.wiring.line[role]) << role);
    return Levels{session.card.seen, session.adapter.card && card_output(session.card), session.port.data,
                  session.port.control, busy_line(status_lines(session)), lines};
}

bool port_out(Session& session, uint16_t port, uint8_t value, bool* signal_now)
{
    const Register reg = port_register(port);
    if (reg == Register::None)
        return false;
    trace_port(session.trace, true, port, value);
    if (reg == Register::Control)
        session.control_accesses++;
    const bool was_driven = data_driven(session.port);
    port_write(session.port, reg, value);
    if (reg == Register::Data || was_driven != data_driven(session.port))
        lines_changed(session, was_driven);
    sample(session);
    count_access(session, signal_now);
    return true;
}

bool port_in(Session& session, uint16_t port, uint8_t* value, bool* signal_now)
{
    const Register reg = port_register(port);
    if (reg == Register::None)
        return false;
    if (reg == Register::Control)
        session.control_accesses++;
    // The adapter drives none of the data lines: turned to input, they float.
    *value = port_read(session.port, reg, status_lines(session), kFloatingBus);
    trace_port(session.trace, false, port, *value);
    sample(session);
    count_access(session, signal_now);
    return true;
}

void port_in_copy(Session& session, uint16_t port, uint8_t value, bool* signal_now)
{
    if (port_register(port) == Register::Control)
        session.control_accesses++;
    trace_port(session.trace, false, port, value);
    count_access(session, signal_now);
}

void restore_control(Session& session, uint8_t control)
{
    const bool was_driven = data_driven(session.port);
    const uint8_t before = session.port.control;
    port_write(session.port, Register::Control, control);
    if (was_driven != data_driven(session.port))
        lines_changed(session, was_driven);
    if (session.port.control != before)
        sample(session);
}

void gpio_lines_set(Session& session)
{
    if (session.adapter.plugged) {
        const Contacts before = session.card.seen;
        const Contacts now = gpio_contacts(session.gpio, session.adapter, session.card);
        // The lines of one write change together: supply, clock and reset dropped at once are
        // the normal switch-off.
        if (!before.supply && !now.supply && (before.clock != now.clock || before.reset != now.reset))
            session.adapter.moved_unpowered++;
        contacts_set(session, now);
    }
    sample(session);
}

void gpio_access(Session& session, bool* signal_now)
{
    count_access(session, signal_now);
}

bool gpio_line_level(const Session& session, unsigned line)
{
    return gpio_level(session.gpio, session.adapter, session.card, line);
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
