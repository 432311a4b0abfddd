// SPDX-License-Identifier: GPL-2.0-or-later
// The read-out run in a child process of its own over the fake port, with the real Linux output
// and signal layers: standard output there a file, a terminal, /dev/full or a closed pipe.
#pragma once

#include "fake/port.h"

#include <string>
#include <vector>

enum class Output { File, Terminal, Full, ClosedPipe };

struct Result {
    std::vector<fake::Event> journal;
    int status = -1; // as waitpid gives it
    std::string output;
    std::string errors;
};

// All that fd gives until its end.
std::string ReadAll(int fd);

// The read-out with these settings, the signals of ignores ignored at its start.
Result Execute(Output output, fake::Settings r = {}, const std::vector<int>& ignores = {});

// The port accesses of its journal.
std::vector<fake::Event> Accesses(const Result& result);

inline const fake::Event kCardOff = {fake::Kind::Write, 0x378, 0x00};
