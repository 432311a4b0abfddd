// Fakes of the Linux means of access and of the privileges (see moyens_factice.cpp).
#pragma once

#include <string>
#include <vector>

namespace moyens {

struct Reponses {
    int erreurPeripherique = 0; // errno of the open or the claim, 0: the device is claimed
    bool reservation = false;   // the device opened and the claim failed
    int erreurDirecte = 0;      // errno of ioperm, 0: granted
    bool privilegie = false;    // what PossedeAccesPorts answers
    bool abandon = true;        // what AbandonnerPrivileges answers
    void (*duringRelease)() = nullptr; // run inside LibererPeripherique, as a signal landing there
};

extern Reponses reponses;
extern std::vector<std::string> journal; // "reserver /dev/parport0", "ioperm 0x378", "abandonner", ...

} // namespace moyens
