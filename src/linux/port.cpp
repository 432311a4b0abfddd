// SPDX-License-Identifier: GPL-2.0-or-later
// Port access on Linux: the means the command line chose (acces/: the parallel port's device,
// direct access, a GPIO chip's lines), opened once, then no privilege kept; an access that
// fails ends the read-out here, the card switched off.
#include "plateforme.h"

#include "linux/acces/direct.h"
#include "linux/acces/acces.h"
#include "linux/acces/gpio.h"
#include "linux/acces/peripherique.h"
#include "linux/echeance.h"
#include "linux/liste_ports.h"
#include "linux/langue.h"
#include "linux/messages.h"
#include "linux/noyau.h"
#include "linux/options.h"
#include "linux/port.h"
#include "linux/privileges.h"
#include "linux/refus.h"
#include "linux/resultat.h"
#include "linux/sortie.h"
#include "linux/verrou.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Read by the signal handlers too (lock-free, so safe there): the means open, nullptr for none;
// the port's base; the stop that switched the card off.
static std::atomic<const Acces*> ouvert{nullptr};
static_assert(std::atomic<const Acces*>::is_always_lock_free);
static volatile sig_atomic_t base;
static volatile sig_atomic_t interruption;

static const char* chemin; // the device or the GPIO chip open, nullptr with direct access
static PuceGpio puce;      // the GPIO chip
static bool parGpio;       // the means open is the chip's lines
static int relectures;     // data register read-backs, all checked
static long long derniereEcriture = -1;
static bool abandon;       // the read-out cut short by a failed access or a wrong read-back

static void DireRefus(const Refus& refus)
{
    char* message = MessageRefus(refus);
    fputs(message ? message : strerror(ENOMEM), stderr);
    NoterMessage(message ? message : strerror(ENOMEM));
    free(message);
}

static bool Abandonner()
{
    if (AbandonnerPrivileges())
        return true;
    Dire(_("cannot give up the privileges (%s)"), strerror(errno));
    return false;
}

// No means of access, the device not there (no driver, no node) or refused to this user.
static bool RepliPermis(int erreur)
{
    return erreur == ENOENT || erreur == ENXIO || erreur == ENODEV || erreur == EACCES || erreur == EPERM;
}

// Direct access to port, unless the kernel's port there or another eurochip holds it: waited
// for at most --wait seconds. The lock stays held until the program ends. nullptr, or why not
// in one word ("busy", "failed", "refused"), having said so.
static const char* PrendreEnDirect(int port, Refus* refus)
{
    int numero = NumeroDuNoyau(port);
    long long echeance = Maintenant() + choix.attente * 1000000LL;
    static int verrou = -1;
    bool annonce = false;
    char detenteur[DETENTEUR_MAX] = "";
    char cheminVerrou[4096];
    for (;;) {
        int qui = -2; // the kernel's port number, -1 for another eurochip, -2: free
        if (numero >= 0 && Detenteur(numero, detenteur, sizeof detenteur) && strcmp(detenteur, "none") != 0)
            qui = numero;
        else if (verrou < 0 && (verrou = Verrouiller(port, cheminVerrou, sizeof cheminVerrou)) == VERROU_TENU)
            qui = -1;
        else if (verrou < 0) {
            DireVerrouImpossible(port, cheminVerrou, verrou == VERROU_AUTRE ? 0 : errno);
            return "failed";
        }
        if (qui == -2)
            break;
        bool fin = Maintenant() >= echeance;
        if (!annonce || fin)
            DireDirectOccupe(port, qui, detenteur, choix.attente, fin);
        if (fin)
            return "busy";
        annonce = true;
        usleep(50000);
    }
    refus->port = port;
    if (!ObtenirAccesDirect(port)) {
        refus->erreurDirecte = errno;
        refus->privilegie = PossedeAccesPorts();
        DireRefus(*refus);
        return "refused";
    }
    return nullptr;
}

// The GPIO chip's lines, taken as the user: nullptr, or why not in one word, having said so.
static const char* OuvrirGpio(int port)
{
    if (!Abandonner())
        return "failed";
    EssaiGpio essai;
    const int fd = PrendreGpio(choix.puce, &choix.cablage, choix.attente, &essai);
    puce = essai.puce;
    if (fd >= 0) {
        if (!Abandonner()) {
            RendreGpio(fd); // taken inactive: the card was never powered
            return "failed";
        }
        base = port;
        chemin = puce.chemin;
        parGpio = true;
        ouvert = AccesGpio(fd, port);
        DireMoyenGpio(puce, choix.cablage);
        NoterGpio(puce.chemin, choix.cablage);
        return nullptr;
    }
    if (essai.etat == PriseGpio::SansPuce || essai.etat == PriseGpio::Ouverture ||
        essai.etat == PriseGpio::PasUnePuce) {
        Refus refus;
        char groupe[64];
        refus.puce = essai.etat == PriseGpio::SansPuce ? choix.puce : puce.chemin;
        refus.erreurPuce = essai.erreur;
        refus.pasUnePuce = essai.etat == PriseGpio::PasUnePuce;
        if (GroupeQuiPeut(puce.chemin, groupe, sizeof groupe))
            refus.groupe = groupe;
        DireRefus(refus);
        return "refused";
    }
    DireGpioRate(essai, choix.cablage, choix.attente);
    return essai.etat == PriseGpio::Occupee ? "busy" : essai.etat == PriseGpio::Echec ? "failed" : "refused";
}

// The means chosen, opened: nullptr, or why not in one word ("refused", "busy", "failed"),
// having said so.
static const char* Ouvrir(int port)
{
    if (choix.moyen == Moyen::Gpio)
        return OuvrirGpio(port);
    Refus refus;
    // The device alone needs no privilege, and the path given is the user's: opened as the user.
    if (choix.moyen == Moyen::Peripherique && !Abandonner())
        return "failed";
    if (choix.moyen != Moyen::Direct) {
        refus.peripherique = choix.peripherique;
        Essai essai;
        int fd = ReserverPeripherique(choix.peripherique, choix.attente, &essai);
        if (fd >= 0) {
            if (!Abandonner()) {
                LibererPeripherique(fd);
                return "failed";
            }
            base = port;
            chemin = choix.peripherique;
            ouvert = AccesPeripherique(fd, port);
            DireMoyen(port, chemin, essai.numero);
            NoterPeripherique(chemin);
            return nullptr;
        }
        refus.erreurPeripherique = essai.erreur;
        // A device that is there but busy or failing is never gone around: its port is the
        // kernel's to share out.
        if (essai.etat != Reservation::Ouverture) {
            DireReservationRatee(choix.peripherique, essai, choix.attente);
            return essai.etat == Reservation::Echec ? "failed" : "busy";
        }
        if (choix.moyen == Moyen::Peripherique || !ACCES_DIRECT || !RepliPermis(essai.erreur)) {
            refus.port = 0;
            DireRefus(refus);
            return "refused";
        }
        DireRepli(choix.peripherique, essai.erreur, port);
    }
    if (const char* cause = PrendreEnDirect(port, &refus))
        return cause;
    if (!Abandonner())
        return "failed";
    base = port;
    ouvert = AccesDirect();
    DireMoyen(port, nullptr, -1);
    NoterDirect(port);
    return nullptr;
}

bool OuvrirPort(int port)
{
    const char* cause = Ouvrir(port);
    if (cause)
        SortieEchec(cause);
    return !cause;
}

// The card is already off and the port given back: only the device (or the lines, kept while
// stopped) is left to close.
[[noreturn]] static void Interrompue()
{
    DireInterruption(interruption, CouperListage(), parGpio);
    if (const Acces* moyen = ouvert)
        moyen->fermer(true);
    SortieEchec("interrupted");
    _exit(1);
}

// The card off (best effort) and the port let go, the read-out given up.
static void ArreterLecture()
{
    abandon = true;
    CouperCarte();
    FermerPort();
}

// The card off, the port let go, the reason said: the read-out ends here.
[[noreturn]] static void Echouer(const char* requete)
{
    int erreur = errno;
    if (interruption) // the port was given back during a stop
        Interrompue();
    DireAccesEchoue(requete, chemin, erreur, CouperListage());
    ArreterLecture();
    SortieEchec("failed"); // once the card is off, as with the result
    _exit(1);
}

void EcrireOctet(int port, unsigned char valeur)
{
    // At least --delay between two writes, for slow adapters and long cables; one microsecond
    // more, since the clock is read to the microsecond below.
    if (choix.delai && derniereEcriture >= 0)
        AttendreJusqua(derniereEcriture + choix.delai + 1);
    // After the wait, where a stop most likely falls: once continued, not one more write.
    if (interruption)
        Interrompue();
    if (const Acces* moyen = ouvert)
        if (const char* requete = moyen->ecrire(port, valeur))
            Echouer(requete);
    if (choix.delai)
        derniereEcriture = Maintenant();
}

unsigned char LireOctet(int port)
{
    if (interruption)
        Interrompue();
    unsigned char valeur = 0xFF;
    if (const Acces* moyen = ouvert)
        if (const char* requete = moyen->lire(port, &valeur))
            Echouer(requete);
    relectures += port == base;
    return valeur;
}

void RelectureFausse(int port, unsigned char ecrit, unsigned char lu)
{
    if (parGpio)
        DireLignesFausses(chemin, ecrit, lu, CouperListage());
    else
        DireRelectureFausse(port, chemin, ecrit, lu, CouperListage());
    ArreterLecture();
    SortieSansPort(); // once the card is off: a slow reader must not keep it powered
    _exit(3);
}

void FermerPort()
{
    // First, so that a late signal's switch-off does not use a closed descriptor.
    const Acces* avant = ouvert.exchange(nullptr);
    // A stop may have given the port back already.
    if (avant)
        avant->fermer(interruption != 0);
    // Only a read-out that went to its end can say that every read-back agreed.
    if (avant && !interruption && !abandon)
        DireRelectures(relectures, parGpio);
}

void CouperCarte()
{
    int erreur = errno;
    if (const Acces* moyen = ouvert)
        moyen->ecrire(base, 0x00);
    errno = erreur;
}

void SuspendreLecture(int sig)
{
    const Acces* moyen = ouvert;
    if (!moyen)
        return;
    int erreur = errno;
    CouperCarte();
    moyen->rendre();
    interruption = sig;
    errno = erreur;
}
