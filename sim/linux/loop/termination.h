// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's termination signals (SIGINT, SIGQUIT, SIGTERM, SIGHUP) during a Linux run:
// passed on to the program, and the run ended within a second whatever holds it up.
#pragma once

#include <chrono>

namespace sim {

// From now on a termination signal is the run's; a second after one sent to the simulator,
// the namespaces' init (init_pidfd) is killed and the simulator ends by the signal's status.
void guard_termination(int init_pidfd);

// The program's own process, once known: where a signal sent to the simulator goes on to.
void pass_termination_to(int program_pidfd);

// The last termination signal that came, 0 while none did.
int termination_signal();

// Since a termination signal came, the output's deadline; false while none did.
bool output_deadline(std::chrono::steady_clock::time_point* end);

// The run is over: its pidfds are about to be closed, and no signal goes to them any more.
void forget_termination_targets();

} // namespace sim
