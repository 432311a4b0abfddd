// SPDX-License-Identifier: GPL-2.0-or-later
// The three means of access, the kernel's ports, the lock and the privileges, faked below the
// Linux port layer: each call is noted as a word in one journal, and answers as the test set it.
#include "fake/means.h"

#include "linux/acces/cablage.h"
#include "linux/acces/direct.h"
#include "linux/acces/gpio.h"
#include "linux/echeance.h"
#include "linux/noyau.h"
#include "linux/acces/peripherique.h"
#include "linux/privileges.h"
#include "linux/sortie.h"
#include "linux/verrou.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace means {

Answers answers;
std::vector<std::string> journal;
std::vector<long long> writes;
static int requests;

static void Record(const char* format, int a = 0, int b = 0)
{
    char word[64];
    snprintf(word, sizeof word, format, a, b);
    journal.push_back(word);
    if (answers.journalOnStderr)
        fprintf(stderr, "[%s]\n", word);
}

// The data requests, counted; the one the test chose fails.
static bool Request()
{
    if (++requests != answers.failingRequest)
        return true;
    errno = answers.requestError;
    return false;
}

} // namespace means

using namespace means;

int ReserverPeripherique(const char* path, int attente, Essai* essai)
{
    journal.push_back(std::string("reserver ") + path + " " + std::to_string(attente));
    *essai = Essai{};
    requests = 0;
    if (!answers.deviceError && answers.state == Reservation::Ouverture)
        return 7;
    essai->etat = answers.state;
    essai->erreur = answers.deviceError;
    snprintf(essai->detenteur, sizeof essai->detenteur, "%s", answers.holder);
    return -1;
}

void LibererPeripherique(int fd)
{
    Record("liberer %d", fd);
    if (answers.duringRelease)
        answers.duringRelease();
}
void RendrePeripherique(int fd) { Record("rendre %d", fd); }

bool EcrireDonnees(int fd, unsigned char value)
{
    writes.push_back(Maintenant());
    Record("PPWDATA %d 0x%02x", fd, value);
    return Request();
}

bool LireDonnees(int fd, unsigned char* value)
{
    Record("PPRDATA %d", fd);
    *value = 0xF0;
    return Request();
}

bool LireStatut(int fd, unsigned char* value)
{
    Record("PPRSTATUS %d", fd);
    *value = 0x80;
    return Request();
}

// The chip's lines: levels kept as set, each request a word; the descriptor is 9.
static unsigned levels;

static std::string Levels(unsigned lines)
{
    std::string word;
    for (int role = Vcc; role <= Rst; role++)
        word += std::string(role ? " " : "") + NOMS_ROLES[role] + "=" + (lines >> role & 1 ? "1" : "0");
    return word;
}

int PrendreGpio(const char* chip, CablageGpio* wiring, int attente, EssaiGpio* essai)
{
    *essai = EssaiGpio{};
    journal.push_back(std::string("gpio ") + chip + " " + std::to_string(attente));
    requests = 0;
    levels = 0;
    snprintf(essai->puce.chemin, sizeof essai->puce.chemin, "/test/dev/%s", chip); // no node of this machine's
    snprintf(essai->puce.nom, sizeof essai->puce.nom, "%s", chip);
    snprintf(essai->puce.label, sizeof essai->puce.label, "pinctrl-bcm2711");
    essai->puce.lignes = 58;
    // The default wiring's names are the chip's, at the offsets of a Raspberry Pi's.
    for (LigneGpio& line : wiring->lignes)
        if (line.decalage < 0 && !strncmp(line.nom, "GPIO", 4))
            line.decalage = atoi(line.nom + 4);
    essai->etat = answers.gpio;
    essai->erreur = answers.gpioError;
    if (answers.gpio == PriseGpio::Prise)
        return 9;
    essai->role = answers.gpio == PriseGpio::Occupee || answers.gpio == PriseGpio::SansLigne ||
                          answers.gpio == PriseGpio::EnDouble
                      ? Clk
                      : -1;
    essai->autre = answers.gpio == PriseGpio::EnDouble ? Rst : -1;
    if (answers.gpio == PriseGpio::SansLigne)
        wiring->lignes[Clk].decalage = -1; // its name not found
    snprintf(essai->detenteur, sizeof essai->detenteur, "%s", answers.lineHolder);
    return -1;
}

void RendreGpio(int fd)
{
    Record("rendre gpio %d", fd);
    if (answers.duringRelease)
        answers.duringRelease();
}

bool EcrireLignes(int fd, unsigned lines)
{
    writes.push_back(Maintenant());
    journal.push_back("SET_VALUES " + std::to_string(fd) + " " + Levels(lines));
    if (answers.journalOnStderr)
        fprintf(stderr, "[%s]\n", journal.back().c_str());
    levels = lines;
    return Request();
}

bool LireLignes(int fd, unsigned* lines)
{
    Record("GET_VALUES %d outputs", fd);
    *lines = levels ^ answers.linesStuck;
    return Request();
}

bool LireEntree(int fd, bool* high)
{
    Record("GET_VALUES %d io", fd);
    *high = answers.ioHigh;
    return Request();
}

// The listing's calls: no chip here.
bool CheminPuce(int, char*, int) { return false; }
int OuvrirPuce(const char*) { errno = ENOENT; return -1; }
bool LirePuce(int, PuceGpio*) { return false; }
bool LireInfoLigne(int, int, InfoLigne*) { return false; }

bool ObtenirAccesDirect(int port)
{
    Record("ioperm 0x%x", port);
    errno = answers.directError;
    return !answers.directError;
}

void EcrireDirect(int port, unsigned char value) { Record("out 0x%x 0x%02x", port, value); }
unsigned char LireDirect(int port) { Record("in 0x%x", port); return 0xF0; }

bool PossedeAccesPorts()
{
    return answers.privileged;
}

bool AbandonnerPrivileges()
{
    Record("abandonner");
    errno = EPERM;
    if (answers.dropsBeforeFailing >= 0)
        return answers.dropsBeforeFailing-- > 0;
    return answers.drop;
}

int Verrouiller(int base, char* path, int size)
{
    Record("verrou 0x%x", base);
    snprintf(path, size, "/run/lock/eurochip-0x%x.lock", base);
    errno = EROFS;
    return answers.lock;
}

int BaseDuNoyau(int number)
{
    return number == 0 ? answers.kernelBase : -1;
}

int NumeroDuNoyau(int base)
{
    return base == answers.kernelBase ? 0 : -1;
}

bool Detenteur(int number, char* holder, int size)
{
    if (number != 0 || answers.kernelBase < 0)
        return false;
    snprintf(holder, size, "%s", answers.active);
    return true;
}

// Standard output is not the port layer's test: never a terminal here.
bool CouperListage()
{
    return false;
}

// The output is not the port layer's: nothing is written here.
void SortieSansPort() {}
void SortieEchec(const char*) {}
