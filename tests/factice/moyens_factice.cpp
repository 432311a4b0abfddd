// The two means of access, the kernel's ports, the lock and the privileges, faked below the
// Linux port layer: each call is noted as a word in one journal, and answers as the test set it.
#include "factice/moyens_factice.h"

#include "linux/direct.h"
#include "linux/noyau.h"
#include "linux/peripherique.h"
#include "linux/privileges.h"
#include "linux/sortie.h"
#include "linux/verrou.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace moyens {

Reponses reponses;
std::vector<std::string> journal;
static int requetes;

static void Noter(const char* format, int a = 0, int b = 0)
{
    char mot[64];
    snprintf(mot, sizeof mot, format, a, b);
    journal.push_back(mot);
    if (reponses.journalSurErreurs)
        fprintf(stderr, "[%s]\n", mot);
}

// The data requests, counted; the one the test chose fails.
static bool Requete()
{
    if (++requetes != reponses.requeteRatee)
        return true;
    errno = EIO;
    return false;
}

} // namespace moyens

using namespace moyens;

int ReserverPeripherique(const char* chemin, int attente, Essai* essai)
{
    journal.push_back(std::string("reserver ") + chemin + " " + std::to_string(attente));
    *essai = Essai{};
    requetes = 0;
    if (!reponses.erreurPeripherique && reponses.etat == Reservation::Ouverture)
        return 7;
    essai->etat = reponses.etat;
    essai->erreur = reponses.erreurPeripherique;
    snprintf(essai->detenteur, sizeof essai->detenteur, "%s", reponses.detenteur);
    return -1;
}

void LibererPeripherique(int fd) { Noter("liberer %d", fd); }
void RendrePeripherique(int fd) { Noter("rendre %d", fd); }

bool EcrireDonnees(int fd, unsigned char valeur)
{
    Noter("PPWDATA %d 0x%02x", fd, valeur);
    return Requete();
}

bool LireDonnees(int fd, unsigned char* valeur)
{
    Noter("PPRDATA %d", fd);
    *valeur = 0xF0;
    return Requete();
}

bool LireStatut(int fd, unsigned char* valeur)
{
    Noter("PPRSTATUS %d", fd);
    *valeur = 0x80;
    return Requete();
}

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

int Verrouiller(int base)
{
    Noter("verrou 0x%x", base);
    errno = EROFS;
    return reponses.verrou;
}

int BaseDuNoyau(int numero)
{
    return numero == 0 ? reponses.baseNoyau : -1;
}

int NumeroDuNoyau(int base)
{
    return base == reponses.baseNoyau ? 0 : -1;
}

bool Detenteur(int numero, char* detenteur, int taille)
{
    if (numero != 0 || reponses.baseNoyau < 0)
        return false;
    snprintf(detenteur, taille, "%s", reponses.actif);
    return true;
}

// The output is not the port layer's: nothing is written here.
void SortieSansPort() {}
