// SPDX-License-Identifier: GPL-2.0-or-later
// Fakes of the Linux means of access, the kernel's port list, the lock and the privileges
// (see means.cpp).
#pragma once

#include "linux/acces/gpio.h"
#include "linux/acces/peripherique.h"

#include <cerrno>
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
    int dropsBeforeFailing = -1; // how many times it succeeds before failing, -1: as drop says
    int lock = 3;             // what Verrouiller answers: a descriptor, VERROU_TENU, VERROU_AUTRE or -1 (EROFS)
    int kernelBase = -1;         // the kernel's parport0 sits there (-1: the kernel has no port)
    const char* active = "none"; // and is held by this
    int failingRequest = 0;       // the n-th data request (ppdev's or the lines', from 1) fails
    int requestError = EIO;       // with this errno
    bool journalOnStderr = false; // each word also goes to standard error, "[word]"
    void (*duringRelease)() = nullptr; // run inside LibererPeripherique, as a signal landing there
    PriseGpio gpio = PriseGpio::Prise; // what PrendreGpio answers
    int gpioError = 0;                 // and its errno
    const char* lineHolder = "";       // who holds the line, when held
    unsigned linesStuck = 0;           // output lines (bit n: role n) that read back the other level
    bool ioHigh = true;                // the io line's level
};

extern Answers answers;
extern std::vector<std::string> journal; // "reserver /dev/parport0", "ioperm 0x378", "abandonner", ...
extern std::vector<long long> writes;     // when each PPWDATA was made, on the monotonic clock (µs)

} // namespace means
