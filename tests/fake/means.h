// SPDX-License-Identifier: GPL-2.0-or-later
// Fakes of the Linux means of access, the kernel's port list, the lock and the privileges
// (see means.cpp).
#pragma once

#include "linux/acces/peripherique.h"

#include <string>
#include <vector>

namespace means {

struct Answers {
    int deviceError = 0; // errno of the device, 0: the device is claimed
    Reservation state = Reservation::Ouverture; // what went wrong with it, when erreurPeripherique is set
    const char* holder = ""; // who held it, for a busy device
    int directError = 0;      // errno of ioperm, 0: granted
    bool privileged = false;    // what PossedeAccesPorts answers
    bool drop = true;        // what AbandonnerPrivileges answers
    int lock = 3;             // what Verrouiller answers: a descriptor, VERROU_TENU, VERROU_AUTRE or -1 (EROFS)
    int kernelBase = -1;         // the kernel's parport0 sits there (-1: the kernel has no port)
    const char* active = "none"; // and is held by this
    int failingRequest = 0;       // the n-th ppdev data request (from 1) fails with EIO
    bool journalOnStderr = false; // each word also goes to standard error, "[word]"
    void (*duringRelease)() = nullptr; // run inside LibererPeripherique, as a signal landing there
};

extern Answers answers;
extern std::vector<std::string> journal; // "reserver /dev/parport0", "ioperm 0x378", "abandonner", ...
extern std::vector<long long> writes;     // when each PPWDATA was made, on the monotonic clock (µs)

} // namespace means
