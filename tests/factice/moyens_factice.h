// Fakes of the Linux means of access, the kernel's port list, the lock and the privileges
// (see moyens_factice.cpp).
#pragma once

#include "linux/peripherique.h"

#include <string>
#include <vector>

namespace moyens {

struct Reponses {
    int erreurPeripherique = 0; // errno of the device, 0: the device is claimed
    Reservation etat = Reservation::Ouverture; // what went wrong with it, when erreurPeripherique is set
    const char* detenteur = ""; // who held it, for a busy device
    int erreurDirecte = 0;      // errno of ioperm, 0: granted
    bool privilegie = false;    // what PossedeAccesPorts answers
    bool abandon = true;        // what AbandonnerPrivileges answers
    int verrou = 3;             // what Verrouiller answers: a descriptor, VERROU_TENU or -1
    int baseNoyau = -1;         // the kernel's parport0 sits there (-1: the kernel has no port)
    const char* actif = "none"; // and is held by this
    int requeteRatee = 0;       // the n-th ppdev data request (from 1) fails with EIO
    bool journalSurErreurs = false; // each word also goes to standard error, "[word]"
};

extern Reponses reponses;
extern std::vector<std::string> journal; // "reserver /dev/parport0", "ioperm 0x378", "abandonner", ...
extern std::vector<long long> ecritures; // when each PPWDATA was made, on the monotonic clock (µs)

} // namespace moyens
