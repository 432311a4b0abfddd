// SPDX-License-Identifier: GPL-2.0-or-later
#include "run_session.h"

#include "card_file.h"
#include "language.h"
#include "sample_card.h"
#include "session_state.h"
#include "summary.h"

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace sim {

int run_session(Session& session, Backend backend)
{
    const Options& options = session.options;
    std::string error;
    if (options.card_file) {
        if (!load_card_file(options.card_file, session.card.bits, error))
            return tool_error(session, "%s", error.c_str());
    } else if (!parse_card_text(_("built-in sample card"), kSampleCard, session.card.bits, error)) {
        return tool_error(session, "%s", error.c_str());
    }
    session.adapter.card = !options.no_card;
    session.adapter.plugged = !options.no_adapter;
    session.port.present = !options.no_port;
    session.random = options.bad_contact_seed;
    session.trace.times = options.trace_times;
    session.gpio.wiring = options.gpio_wiring;
    session.trace.gpio_wiring = options.gpio_wiring;
    session.vcd.gpio = options.gpio;
    for (unsigned role = 0; role < kGpioRoles; role++)
        session.vcd.gpio_lines[role] = gpio_line_name(options.gpio_wiring.line[role]);
    // --busy: the other program holds the card's supply line, driving it so that the card is off.
    if (options.gpio && options.busy_us) {
        GpioLine& vcc = session.gpio.lines[options.gpio_wiring.line[kVcc]];
        vcc.output = true;
        vcc.value = options.gpio_wiring.inverted[kVcc];
    }
    if (options.trace_file) {
        if (!trace_open(session.trace, options.trace_file, error))
            return tool_error(session, "%s", error.c_str());
        add_sink(session, Sink{trace_take, &session.trace, true});
    }
    if (options.vcd_file) {
        if (!vcd_open(session.vcd, options.vcd_file, session_levels(session), error))
            return tool_error(session, "%s", error.c_str());
        add_sink(session, Sink{vcd_take, &session.vcd});
    }
    add_sink(session, Sink{summary_take, &session.summary});

    // The program's clock: trace times, the waveform and the --busy hold count from here.
    session.start = std::chrono::steady_clock::now();
    int status = backend(session, options);
    // A run the program did not end itself is the simulator's failure: the trace says so last.
    if (session.failed || !session.ended) {
        SessionEvent failure{Happening::ToolError};
        failure.code = status;
        hand_out(session, failure);
    }

    if (!trace_close(session.trace, options.trace_file, error))
        status = tool_error(session, "%s", error.c_str());
    if (!vcd_close(session.vcd, session_clock_us(session), options.vcd_file, error))
        status = tool_error(session, "%s", error.c_str());
    // A terminal stopped (^S, TCOOFF) or a consumer gone quiet keeps no interrupted run.
    pollfd error_output{STDERR_FILENO, POLLOUT, 0};
    const bool can_say = !session.interrupted || (poll(&error_output, 1, 0) == 1 && error_output.revents == POLLOUT);
    // A program that touched neither the port nor its device (--help, a usage error) did
    // nothing to sum up.
    if (!options.quiet && (session.accesses > 0 || session.device_opened) && can_say) {
        fputs(summary_line(session.card, session.accesses, options.gpio).c_str(), stderr);
        fputs(summary_warnings(session.summary, session.adapter).c_str(), stderr);
    }
    return status;
}

} // namespace sim
