// SPDX-License-Identifier: GPL-2.0-or-later
// Reads the 128 bits of a Eurochip card on the parallel port and lists them.
#include "controle.h"
#include "lignes.h"
#include "listage.h"
#include "plateforme.h"

int PortLPT;

// Each read's digits; with one read the listing goes out as they come.
static char lus[LECTURES_MAX][128];

static const char entete[] = "\n\n  " TITRE_LISTAGE;

static void Ecrire(const char* texte)
{
    while (*texte)
        EcrireCaractere(*texte++);
}

// Bit n's separators, then its digit.
static void EcrireChiffre(int n, char chiffre)
{
    if (n % 32 == 0)
        EcrireCaractere('\n');
    if (n % 4 == 0)
        EcrireCaractere(' ');
    if (n % 8 == 0)
        EcrireCaractere(' ');
    EcrireCaractere(chiffre);
}

// One read-out: power, reset pulse, 128 bits, power off. Returns how many bits read as 1.
static int LireCarte(char* chiffres, bool aussitot)
{
    int uns = 0;
    AlimON(PortLPT);

    // Reset pulse, with a clock pulse of its own.
    RAZ_UP(PortLPT, 1);
    Horloge(PortLPT, 0);
    Horloge(PortLPT, 1);
    Horloge(PortLPT, 0);
    RAZ_UP(PortLPT, 0);

    if (aussitot)
        Ecrire(entete);

    for (int n = 0; n < 128; n++) {
        // Sampled after the rising edge; the clock stays high until the next pass.
        Horloge(PortLPT, 0);
        Horloge(PortLPT, 1);
        char BitLu = LireSortie(PortLPT);
        chiffres[n] = BitLu;
        uns += BitLu == '1';
        if (aussitot)
            EcrireChiffre(n, BitLu);
    }

    AlimOFF(PortLPT);
    return uns;
}

// How many of the reads gave bit n as 1.
static int Uns(int n, int lectures)
{
    int uns = 0;
    for (int k = 0; k < lectures; k++)
        uns += lus[k][n] == '1';
    return uns;
}

// Each bit as most reads gave it, the first read deciding a tie. Returns how many are 1.
static int Majorite(int lectures, char* liste)
{
    int unsListes = 0;
    for (int n = 0; n < 128; n++) {
        int uns = Uns(n, lectures);
        liste[n] = 2 * uns > lectures ? '1' : 2 * uns < lectures ? '0' : lus[0][n];
        unsListes += liste[n] == '1';
    }
    return unsListes;
}

// Tells each bit that was not the same in every read; returns how many there were.
static int DireInstables(int lectures)
{
    int instables = 0;
    for (int n = 0; n < 128; n++) {
        int uns = Uns(n, lectures);
        if (uns != 0 && uns != lectures) {
            DireBitInstable(n, uns, lectures);
            instables++;
        }
    }
    return instables;
}

// With a saved read-out: each bit that every read gave alike and that differs from it. An
// unstable bit is a bad contact's, not another card's: it is named as such, not compared.
static int Differences(const char* liste, int lectures, int instables)
{
    const char* garde = Reference();
    if (!garde)
        return 0;
    int differents = 0;
    for (int n = 0; n < 128; n++) {
        int uns = Uns(n, lectures);
        if ((uns == 0 || uns == lectures) && liste[n] != garde[n]) {
            DireBitDifferent(n, liste[n]);
            differents++;
        }
    }
    DireComparaison(differents, instables);
    return differents;
}

int main(int argc, char* argv[])
{
    PortLPT = 0x378;
    int demandees = 1;
    int fin = LireOptions(argc, argv, &PortLPT, &demandees);
    if (fin >= 0)
        return fin;
    // A copy the platform's calls cannot change, so that a build of one read drops the rest.
    const int lectures = demandees < LECTURES_MAX ? demandees : LECTURES_MAX;
    if (!OuvrirPort(PortLPT))
        return 1;
    ProtegerCarte(PortLPT);
    OuvrirSortie();

    int uns = 0;
    for (int k = 0; k < lectures; k++) {
        DireAvancement(k, lectures);
        uns = LireCarte(lus[k], lectures == 1);
        if (lectures > 1)
            DireLecture(k, lectures, lus[k]);
    }
    DireAvancement(lectures, lectures);
    FermerPort();

    static char liste[128];
    if (lectures > 1) {
        uns = Majorite(lectures, liste);
        Ecrire(entete);
        for (int n = 0; n < 128; n++)
            EcrireChiffre(n, liste[n]);
    }
    Ecrire("\n\n");
    bool ecrite = FermerSortie();

    // After the listing, so that it is read first.
    int instables = lectures > 1 ? DireInstables(lectures) : 0;

    // A line that never changed: nothing answered, though the listing says what was seen, and
    // there is no card to compare.
    bool muette = uns == 0 || uns == 128;
    if (muette)
        DireCarteMuette(uns ? '1' : '0');
    int differents = muette ? 0 : Differences(lectures > 1 ? liste : lus[0], lectures, instables);
    return !ecrite ? 1 : differents ? 5 : instables ? 4 : muette ? 3 : 0;
}
