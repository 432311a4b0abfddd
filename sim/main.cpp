// SPDX-License-Identifier: GPL-2.0-or-later
// eurochip-sim: runs a program as if a card adapter sat on the parallel port at 0x378.
#include "backend.h"
#include "language.h"
#include "options.h"
#include "run_session.h"
#include "session_state.h"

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

} // namespace

int main(int argc, char** argv)
{
    sim::choose_language();
    sim::Session session;
    std::string error;
    switch (sim::parse_options(argc, argv, session.options, error)) {
    case sim::Parsed::Help:
        fputs(_(sim::kHelp), stdout);
        return 0;
    case sim::Parsed::Version:
        fputs(sim::kVersion, stdout);
        return 0;
    case sim::Parsed::Error:
        sim::tool_error(session, "%s", error.c_str());
        fputs(_("Try 'eurochip-sim --help' for more information.\n"), stderr);
        return sim::kExitToolFailure;
    case sim::Parsed::Run:
        break;
    }
    // A DOS program runs in a separate executable, with this command line.
    if (is_dos_program(session.options.program[0]))
        return sim::exec_dos_backend(session, argv);
    return sim::run_session(session, sim::run_linux);
}
