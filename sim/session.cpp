// SPDX-License-Identifier: GPL-2.0-or-later
// The hooks that every backend calls: the PC's port takes the access, the adapter carries its
// lines to the card and back, and each event goes down to the sinks.
#include "faults.h"
#include "language.h"
#include "session_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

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
        hand_out(session, SessionEvent{Happening::PullOut});
    }
    // Without a card there is no contact to be bad.
    if (presented && session.adapter.card && contact_flips(session)) {
        session.adapter.flipped = true;
        SessionEvent flip{Happening::Flip};
        flip.bit = session.card.position + 1;
        hand_out(session, flip);
    }
}

// The data lines may carry something else now: the card sees it through the adapter (with
// --gpio, on the chip's lines instead).
void lines_changed(Session& session)
{
    if (!session.adapter.plugged || session.options.gpio)
        return;
    contacts_set(session, adapter_lines(session.adapter, data_driven(session.port) ? session.port.data : 0x00));
}

// The lines as they are after a change of the port's, or of the GPIO chip's.
void lines_now(Session& session, bool was_driven)
{
    SessionEvent lines{Happening::Lines};
    lines.levels = session_levels(session);
    lines.to_input = was_driven && !data_driven(session.port);
    hand_out(session, lines);
}

// The status lines as the adapter drives them.
uint8_t status_lines(const Session& session)
{
    return session.options.gpio ? kStatusNoAdapter : adapter_status(session.adapter, session.card);
}

SessionEvent access(Happening what, uint16_t port, uint8_t value)
{
    SessionEvent event{what};
    event.port = port;
    event.value = value;
    return event;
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

long long session_clock_us(const Session& session)
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now() - session.start).count();
}

void add_sink(Session& session, Sink sink)
{
    if (session.sink_count < int(sizeof session.sinks / sizeof session.sinks[0]))
        session.sinks[session.sink_count++] = sink;
}

void hand_out(Session& session, SessionEvent event)
{
    if (session.catch_up)
        for (int i = 0; i < session.sink_count; i++)
            if (session.sinks[i].in_order) {
                session.catch_up(session.catch_up_with);
                break;
            }
    event.time = session_clock_us(session);
    for (int i = 0; i < session.sink_count; i++)
        session.sinks[i].take(session.sinks[i].sink, event);
}

bool port_out(Session& session, uint16_t port, uint8_t value, bool* signal_now)
{
    const Register reg = port_register(port);
    if (reg == Register::None)
        return false;
    hand_out(session, access(Happening::Out, port, value));
    const bool was_driven = data_driven(session.port);
    port_write(session.port, reg, value);
    if (reg == Register::Data || was_driven != data_driven(session.port))
        lines_changed(session);
    lines_now(session, was_driven);
    count_access(session, signal_now);
    return true;
}

bool port_in(Session& session, uint16_t port, uint8_t* value, bool* signal_now)
{
    const Register reg = port_register(port);
    if (reg == Register::None)
        return false;
    // The adapter drives none of the data lines: turned to input, they float.
    *value = port_read(session.port, reg, status_lines(session), kFloatingBus);
    hand_out(session, access(Happening::In, port, *value));
    count_access(session, signal_now);
    return true;
}

void port_in_copy(Session& session, uint16_t port, uint8_t value, bool* signal_now)
{
    hand_out(session, access(Happening::In, port, value));
    count_access(session, signal_now);
}

void restore_control(Session& session, uint8_t control)
{
    const bool was_driven = data_driven(session.port);
    const uint8_t before = session.port.control;
    port_write(session.port, Register::Control, control);
    if (was_driven != data_driven(session.port))
        lines_changed(session);
    if (session.port.control != before)
        lines_now(session, was_driven);
}

GpioLine gpio_line(const Session& session, unsigned line)
{
    return session.gpio.lines[line];
}

bool gpio_line_level(const Session& session, unsigned line)
{
    return gpio_level(session.gpio, session.adapter, session.card, line);
}

void gpio_set_lines(Session& session, const GpioChange* changes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        session.gpio.lines[changes[i].line] = changes[i].state;
}

void gpio_lines_settle(Session& session)
{
    if (session.adapter.plugged) {
        const Contacts before = session.card.seen;
        const Contacts now = gpio_contacts(session.gpio, session.adapter, session.card);
        // The lines of one change move together: supply, clock and reset dropped at once are
        // the normal switch-off.
        if (!before.supply && !now.supply && (before.clock != now.clock || before.reset != now.reset))
            session.adapter.moved_unpowered++;
        contacts_set(session, now);
    }
    lines_now(session, false);
}

void gpio_access(Session& session, bool set, uint32_t lines, bool* signal_now)
{
    SessionEvent event{set ? Happening::GpioSet : Happening::GpioGet};
    event.gpio_lines = lines;
    for (unsigned line = 0; line < kGpioLines; line++)
        if ((lines >> line) & 1)
            event.gpio_levels |= uint32_t(gpio_line_level(session, line)) << line;
    hand_out(session, event);
    count_access(session, signal_now);
}

void record_write(Session& session, int fd, const uint8_t* bytes, size_t count)
{
    SessionEvent write{Happening::Write};
    write.fd = fd;
    write.bytes = bytes;
    write.count = count;
    hand_out(session, write);
}

void record_device_opened(Session& session)
{
    session.device_opened = true;
}

void record_end(Session& session, bool signalled, int code)
{
    session.ended = true;
    SessionEvent end{Happening::End};
    end.signalled = signalled;
    end.code = code;
    hand_out(session, end);
}

void record_call(Session& session, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = nullptr;
    const int length = vasprintf(&text, format, args);
    va_end(args);
    if (length < 0)
        return;
    SessionEvent call{Happening::Call};
    call.line = text;
    hand_out(session, call);
    free(text);
}

void keep_writes_in_order(Session& session, void (*catch_up)(void*), void* context)
{
    session.catch_up = catch_up;
    session.catch_up_with = context;
}

void record_interrupted(Session& session)
{
    session.interrupted = true;
}

bool tool_failed(const Session& session)
{
    return session.failed;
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
