// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: eurochip-sim [OPTION...] PROGRAM [ARG...]
#pragma once

#include "session.h"

#include <string>

namespace sim {

enum class Parsed { Run, Help, Version, Error };

Parsed parse_options(int argc, char** argv, Options& options, std::string& error);

// SIG@N: SIG a number or a name (INT, SIGINT, int), N >= 1.
bool parse_signal_point(const char* text, int* signal, long* after);

extern const char kHelp[];    // --help: every option and the exit statuses
extern const char kVersion[]; // "eurochip-sim x.y\n", then the copyright and the licence

} // namespace sim
