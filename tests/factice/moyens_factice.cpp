// The two means of access and the privileges, faked below the Linux port layer: each call is
// noted as a word in one journal, and answers as the test set it.
#include "factice/moyens_factice.h"

#include "linux/direct.h"
#include "linux/peripherique.h"
#include "linux/privileges.h"

#include <cerrno>
#include <cstdio>

namespace moyens {

Reponses reponses;
std::vector<std::string> journal;

static void Noter(const char* format, int a = 0, int b = 0)
{
    char mot[64];
    snprintf(mot, sizeof mot, format, a, b);
    journal.push_back(mot);
}

} // namespace moyens

using namespace moyens;

int ReserverPeripherique(const char* chemin, bool* reservation)
{
    journal.push_back(std::string("reserver ") + chemin);
    *reservation = reponses.reservation;
    errno = reponses.erreurPeripherique;
    return reponses.erreurPeripherique ? -1 : 7;
}

void LibererPeripherique(int fd)
{
    Noter("liberer %d", fd);
    if (reponses.duringRelease)
        reponses.duringRelease();
}
void EcrireDonnees(int fd, unsigned char valeur) { Noter("PPWDATA %d 0x%02x", fd, valeur); }
unsigned char LireDonnees(int fd) { Noter("PPRDATA %d", fd); return 0xF0; }
unsigned char LireStatut(int fd) { Noter("PPRSTATUS %d", fd); return 0x80; }

bool ObtenirAccesDirect(int port)
{
    Noter("ioperm 0x%x", port);
    errno = reponses.erreurDirecte;
    return !reponses.erreurDirecte;
}

void EcrireDirect(int port, unsigned char valeur) { Noter("out 0x%x 0x%02x", port, valeur); }
unsigned char LireDirect(int port) { Noter("in 0x%x", port); return 0xF0; }

bool PossedeAccesPorts()
{
    return reponses.privilegie;
}

bool AbandonnerPrivileges()
{
    Noter("abandonner");
    errno = EPERM;
    return reponses.abandon;
}
