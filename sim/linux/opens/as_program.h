// SPDX-License-Identifier: GPL-2.0-or-later
// The program's credentials for the opens the simulator makes on its behalf: its file system
// ids outside its namespace, its groups and no capability, so that the kernel allows the
// simulator no file the program could not open itself (a simulator run as root no write of a
// root-only file, say). Only the calling thread's credentials change (raw system calls: the C
// library would change every thread's).
#pragma once

#include <sys/types.h>

namespace sim {

class AsProgram {
public:
    AsProgram();
    ~AsProgram();
    AsProgram(const AsProgram&) = delete;
    AsProgram& operator=(const AsProgram&) = delete;
    // False, errno set, when the thread could not take them: nothing may then be opened.
    bool taken() const { return taken_; }

private:
    bool taken_ = false;
    bool changed_ = false;
    bool nobody_ = false; // root's program, nobody outside its namespace
};

} // namespace sim
