// eurochip-sim: runs a program as if a card adapter sat on the parallel port at 0x378.
#include "card_file.h"
#include "options.h"
#include "sample_card.h"
#include "session_state.h"
#include "summary.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool is_dos_program(const char* path)
{
    const size_t length = strlen(path);
    return length >= 4 && strcasecmp(path + length - 4, ".com") == 0;
}

int fail(sim::Session& session, const std::string& message)
{
    sim::tool_error(session, message.c_str());
    return sim::kExitToolFailure;
}

} // namespace

int main(int argc, char** argv)
{
    sim::Session session;
    std::string error;
    switch (sim::parse_options(argc, argv, session.options, error)) {
    case sim::Parsed::Help:
        fputs(sim::kUsage, stdout);
        return 0;
    case sim::Parsed::Version:
        fputs(sim::kVersion, stdout);
        return 0;
    case sim::Parsed::Error:
        fputs(sim::kUsage, stderr);
        return fail(session, error);
    case sim::Parsed::Run:
        break;
    }
    const sim::Options& options = session.options;

    if (options.card_file) {
        if (!sim::load_card_file(options.card_file, session.card.bits, error))
            return fail(session, error);
    } else if (!sim::parse_card_text("built-in sample card", sim::kSampleCard, session.card.bits, error)) {
        return fail(session, error);
    }
    session.card.present = !options.no_card;
    if (options.trace_file && !sim::trace_open(session.trace, options.trace_file, error))
        return fail(session, error);

    int status = is_dos_program(options.program[0]) ? sim::run_dos(session, options)
                                                    : sim::run_linux(session, options);
    // A run the program did not end itself is the simulator's failure: the trace says so last.
    if (session.failed || !session.ended)
        sim::trace_tool_error(session.trace, status);

    if (!sim::trace_close(session.trace, options.trace_file, error))
        status = fail(session, error);
    if (session.ended || session.accesses > 0) {
        fputs(sim::summary_line(session.card, session.accesses).c_str(), stderr);
        fputs(sim::summary_warnings(session.card).c_str(), stderr);
    }
    return status;
}
