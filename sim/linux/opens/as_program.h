// SPDX-License-Identifier: GPL-2.0-or-later
// The program's credentials for the opens made on its behalf (its fs ids, groups, no
// capability), so that the kernel allows the simulator no file the program could not open;
// this thread's alone (more in doc/internals.md).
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
