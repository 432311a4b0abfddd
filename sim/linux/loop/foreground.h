// SPDX-License-Identifier: GPL-2.0-or-later
// The controlling terminal's foreground, where the simulator has it as the program starts: the
// program may take it (a process group of its own, tcsetpgrp, TOSTOP), but the simulator's own
// writes neither stop it (SIGTTOU) nor fail (EIO), and it takes the foreground back at the end.
#pragma once

namespace sim {

struct Foreground {
    int terminal = -1; // a standard fd on the controlling terminal, -1: none
    bool had = false;  // the simulator's process group was its foreground
};

// After the fork, in the simulator: whether it has the foreground, and if so SIGTTOU blocked
// in this thread from now on (the others block every signal).
Foreground hold_foreground();

// Once the program has ended: the foreground the simulator's again, if it had it.
void take_foreground_back(const Foreground&);

} // namespace sim
