// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/acces/peripherique.h"

#include "linux/echeance.h"
#include "linux/messages.h"
#include "linux/noyau.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

// A claim waits in the kernel holding ppdev's lock, which freezes the holder's own requests:
// never for longer than this at a time.
constexpr long RESERVATION_MAX_US = 200000;
constexpr long SONDAGE_US = 50000; // how often the kernel's holder is looked at again

// The kernel's port number behind the device: from its name, else from its minor number
// when it is a ppdev node (major 99).
static int NumeroDuPeripherique(const char* chemin, int fd)
{
    const char* nom = strrchr(chemin, '/');
    nom = nom ? nom + 1 : chemin;
    if (strncmp(nom, "parport", 7) == 0 && nom[7] >= '0' && nom[7] <= '9') {
        char* fin;
        long numero = strtol(nom + 7, &fin, 10);
        if (!*fin && numero < 256)
            return static_cast<int>(numero);
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 99)
        return static_cast<int>(minor(st.st_rdev));
    return -1;
}

static volatile sig_atomic_t alarme;

static void Sonner(int)
{
    alarme = 1;
}

// PPCLAIM, interrupted by an interval timer after at most duree microseconds. Repeats, so that
// a tick just before the request still cuts it short at the next.
static int ReserverBorne(int fd, long duree)
{
    struct sigaction action = {}, avant;
    action.sa_handler = Sonner; // no SA_RESTART: the claim returns EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &avant);
    alarme = 0;
    itimerval minuterie = {{0, 20000}, {duree / 1000000, duree % 1000000}};
    setitimer(ITIMER_REAL, &minuterie, nullptr);
    int resultat;
    // A stop and continue also interrupts the claim: asked again while time is left.
    while ((resultat = ioctl(fd, PPCLAIM)) != 0 && errno == EINTR && !alarme) {
    }
    int erreur = errno;
    itimerval arret = {};
    setitimer(ITIMER_REAL, &arret, nullptr);
    sigaction(SIGALRM, &avant, nullptr);
    if (resultat != 0 && erreur == EINTR)
        erreur = ETIMEDOUT;
    errno = erreur;
    return resultat;
}

// Whether the kernel shows port numero held, by whom into detenteur; empty when it names no one.
static bool Tenu(int numero, char* detenteur, int taille)
{
    if (numero >= 0 && Detenteur(numero, detenteur, taille) && strcmp(detenteur, "none") != 0)
        return true;
    // "none" is no holder: one that the claim runs into is "another program".
    detenteur[0] = '\0';
    return false;
}

int ReserverPeripherique(const char* chemin, int attente, Essai* essai)
{
    *essai = Essai{};
    int fd = open(chemin, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        essai->etat = Reservation::Ouverture;
        essai->erreur = errno;
        return -1;
    }
    essai->numero = NumeroDuPeripherique(chemin, fd);
    long long echeance = Maintenant() + attente * 1000000LL;
    bool annonce = false;
    for (;;) {
        if (Tenu(essai->numero, essai->detenteur, sizeof essai->detenteur)) {
            if (!annonce)
                DireOccupe(chemin, essai->detenteur, attente);
            annonce = true;
            if (Maintenant() >= echeance) {
                essai->etat = Reservation::Occupee;
                break;
            }
            usleep(SONDAGE_US);
            continue;
        }
        // PPCLAIM also puts back the kernel's saved control register (direction: output);
        // the program itself never writes it.
        long reste = echeance - Maintenant();
        if (ReserverBorne(fd, reste > RESERVATION_MAX_US ? RESERVATION_MAX_US : reste > 1000 ? reste : 1000) == 0)
            return fd;
        essai->erreur = errno;
        if (essai->erreur == ETIMEDOUT && Maintenant() < echeance) {
            // Held by someone the kernel's file does not show, or taken between the look and
            // the claim: waited for like any holder.
            if (!annonce)
                DireOccupe(chemin, essai->detenteur, attente);
            annonce = true;
            continue;
        }
        essai->etat = essai->erreur == ENXIO       ? Reservation::Exclusive
                      : essai->erreur == ETIMEDOUT ? Reservation::Echeance
                                                   : Reservation::Echec;
        break;
    }
    close(fd);
    return -1;
}

void LibererPeripherique(int fd)
{
    ioctl(fd, PPRELEASE);
    close(fd);
}

void RendrePeripherique(int fd)
{
    ioctl(fd, PPRELEASE);
}

bool EcrireDonnees(int fd, unsigned char valeur)
{
    return ioctl(fd, PPWDATA, &valeur) == 0;
}

// Read from the port every time: the read-back is what the register holds, not what was last
// asked of it.
bool LireDonnees(int fd, unsigned char* valeur)
{
    return ioctl(fd, PPRDATA, valeur) == 0;
}

bool LireStatut(int fd, unsigned char* valeur)
{
    return ioctl(fd, PPRSTATUS, valeur) == 0;
}
