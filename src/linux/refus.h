// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What was tried to reach the port or the lines and how each attempt failed (errno values).
struct Refus {
    const char* peripherique = nullptr; // the device tried, nullptr when none was
    int erreurPeripherique = 0;
    int port = 0;                       // the port tried by direct access, 0 when none was
    int erreurDirecte = 0;
    bool privilegie = false;            // the process held CAP_SYS_RAWIO when it was refused
    const char* puce = nullptr;         // the GPIO chip tried (--gpio), nullptr when none was
    int erreurPuce = 0;                 // ENOENT: no such chip
    bool pasUnePuce = false;            // it opened, but is no GPIO chip
    const char* groupe = nullptr;       // the group that may open the chip's node, nullptr for root alone
};

// The message for standard error: for each means tried, what failed, the system's reason and
// what to do; under one heading when both were tried. Allocated (free), nullptr without memory.
char* MessageRefus(const Refus& refus);
