// Port access on Linux: through the kernel's parallel port device, else by direct access to
// the I/O ports, as the command line chose; then no privilege is kept.
#include "plateforme.h"

#include "linux/direct.h"
#include "linux/options.h"
#include "linux/peripherique.h"
#include "linux/privileges.h"
#include "linux/refus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

// Read by the signal handler too: which means is open, and its descriptor.
enum Ouvert : sig_atomic_t { Aucun, ParPeripherique, EnDirect };
static volatile sig_atomic_t ouvert = Aucun;
static volatile sig_atomic_t fdPeripherique = -1;
static volatile sig_atomic_t base;

static bool Abandonner()
{
    if (AbandonnerPrivileges())
        return true;
    fprintf(stderr, "eurochip : impossible d'abandonner les privilèges (%s)\n", strerror(errno));
    return false;
}

bool OuvrirPort(int port)
{
    Refus refus;
    // The device alone needs no privilege, and the path given is the user's: opened as the user.
    if (choix.moyen == Moyen::Peripherique && !Abandonner())
        return false;
    if (choix.moyen != Moyen::Direct) {
        refus.peripherique = choix.peripherique;
        int fd = ReserverPeripherique(choix.peripherique, &refus.reservation);
        if (fd >= 0) {
            if (!Abandonner()) {
                LibererPeripherique(fd);
                return false;
            }
            fdPeripherique = fd;
            base = port;
            ouvert = ParPeripherique;
            return true;
        }
        refus.erreurPeripherique = errno;
    }
    if (choix.moyen != Moyen::Peripherique) {
        refus.port = port;
        if (ObtenirAccesDirect(port)) {
            if (!Abandonner())
                return false;
            base = port;
            ouvert = EnDirect;
            return true;
        }
        refus.erreurDirecte = errno;
        refus.privilegie = PossedeAccesPorts();
    }
    char message[1024];
    MessageRefus(message, sizeof message, refus);
    fputs(message, stderr);
    return false;
}

void EcrirePort(int port, unsigned char valeur)
{
    if (ouvert == ParPeripherique)
        EcrireDonnees(fdPeripherique, valeur); // the device has one data register: port is base
    else if (ouvert == EnDirect)
        EcrireDirect(port, valeur);
}

unsigned char LirePort(int port)
{
    if (ouvert == ParPeripherique)
        return port == base ? LireDonnees(fdPeripherique) : LireStatut(fdPeripherique);
    if (ouvert == EnDirect)
        return LireDirect(port);
    return 0xFF;
}

void FermerPort()
{
    // First, so that a late signal's switch-off does not use a closed descriptor.
    Ouvert avant = static_cast<Ouvert>(ouvert);
    ouvert = Aucun;
    if (avant == ParPeripherique)
        LibererPeripherique(fdPeripherique);
}
