// SPDX-License-Identifier: GPL-2.0-or-later
// eurochip-sim-dos: the DOS backend of eurochip-sim, which hands it a .COM program with its
// own command line, already checked.
#include "language.h"
#include "options.h"
#include "run_session.h"
#include "session_state.h"

#include <string>

int main(int argc, char** argv)
{
    sim::choose_language();
    sim::Session session;
    std::string error;
    if (sim::parse_options(argc, argv, session.options, error) != sim::Parsed::Run) {
        sim::tool_error(session, _("eurochip-sim-dos runs only as eurochip-sim's DOS backend"));
        return sim::kExitToolFailure;
    }
    return sim::run_session(session, sim::run_dos);
}
