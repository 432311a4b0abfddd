// SPDX-License-Identifier: GPL-2.0-or-later
// The messages of the Linux program, in the user's language.
#include "plateforme.h"

#include "linux/langue.h"
#include "linux/messages.h"
#include "linux/options.h"
#include "linux/resultat.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// The length of the progress line standard error shows, 0 when it shows none.
static size_t avancement;

// The progress line blanked out, so that what comes next starts where it started.
static void EffacerAvancement()
{
    if (!avancement)
        return;
    fprintf(stderr, "\r%*s\r", int(avancement), "");
    avancement = 0;
}

void Dire(const char* format, ...)
{
    EffacerAvancement();
    char* texte = nullptr;
    va_list arguments;
    va_start(arguments, format);
    int n = vasprintf(&texte, format, arguments);
    va_end(arguments);
    char* ligne = nullptr;
    if (asprintf(&ligne, _("eurochip: %s\n"), n < 0 ? format : texte) < 0)
        ligne = nullptr;
    fputs(ligne ? ligne : n < 0 ? format : texte, stderr);
    NoterMessage(ligne ? ligne : "");
    free(ligne);
    free(texte);
}

// Who holds the port, quoted (freed by the caller).
static char* Qui(const char* detenteur)
{
    if (!detenteur[0])
        return strdup(_("another program"));
    char* qui = nullptr;
    int n;
    // ppdev names its users after the device's minor number, in hexadecimal.
    unsigned mineur;
    char reste;
    if (sscanf(detenteur, "ppdev%x%c", &mineur, &reste) == 1)
        n = asprintf(&qui, _("'%s' (a program going through /dev/parport%u)"), detenteur, mineur);
    else
        n = asprintf(&qui, _("'%s'"), detenteur);
    return n < 0 ? strdup("") : qui;
}

void DireOccupe(const char* chemin, const char* detenteur, int attente)
{
    // Without a wait the refusal that follows says it all.
    if (!attente)
        return;
    char* qui = Qui(detenteur);
    Dire(_("the port of %s is held by %s: waiting for it to be released (at most %d s)"), chemin, qui,
         attente);
    free(qui);
}

void DireReservationRatee(const char* chemin, const Essai& essai, int attente)
{
    char* qui = Qui(essai.detenteur);
    switch (essai.etat) {
    case Reservation::Occupee:
        Dire(attente ? _("the port of %s is still held by %s at the end of the wait: nothing was touched; "
                         "run eurochip again once it is free (or wait longer with --wait)")
                     : _("the port of %s is still held by %s: nothing was touched; run eurochip again once "
                         "it is free (or wait longer with --wait)"),
             chemin, qui);
        break;
    case Reservation::Exclusive:
        if (essai.detenteur[0])
            Dire(_("the port of %s is held exclusively by another program: %s: nothing was touched; run "
                   "eurochip again once that program has given it back"),
                 chemin, qui);
        else
            Dire(_("the port of %s is held exclusively by another program: nothing was touched; run "
                   "eurochip again once that program has given it back"),
                 chemin);
        break;
    case Reservation::Echeance:
        Dire(_("the claim of the port by %s did not come through within the wait (%d s): another program "
               "holds it; nothing was touched; run eurochip again once it is free"),
             chemin, attente);
        break;
    default:
        Dire(_("cannot claim the port by %s (%s): nothing was touched"), chemin, strerror(essai.erreur));
        break;
    }
    free(qui);
}

void DireDirectOccupe(int base, int numero, const char* detenteur, int attente, bool fin)
{
    if (!fin && !attente)
        return;
    char* qui = Qui(detenteur);
    if (numero >= 0 && fin)
        Dire(attente ? _("port 0x%x is that of parport%d, held by %s, still at the end of the wait: nothing "
                         "was touched; run eurochip again once it is free")
                     : _("port 0x%x is that of parport%d, held by %s: nothing was touched; run eurochip "
                         "again once it is free"),
             base, numero, qui);
    else if (numero >= 0)
        Dire(_("port 0x%x is that of parport%d, held by %s: waiting for it to be released (at most %d s)"),
             base, numero, qui, attente);
    else if (fin)
        Dire(attente ? _("port 0x%x is already being read by another eurochip (lock held), still at the end "
                         "of the wait: nothing was touched; run eurochip again once it is free")
                     : _("port 0x%x is already being read by another eurochip (lock held): nothing was "
                         "touched; run eurochip again once it is free"),
             base);
    else
        Dire(_("port 0x%x is already being read by another eurochip (lock held): waiting for it to be "
               "released (at most %d s)"),
             base, attente);
    free(qui);
}

void DireVerrouImpossible(int base, const char* chemin, int erreur)
{
    if (erreur)
        Dire(_("cannot take the lock of port 0x%x, %s (%s): nothing was touched"), base, chemin, strerror(erreur));
    else
        Dire(_("cannot take the lock of port 0x%x: %s is not a regular file: nothing was touched; have it "
               "removed"),
             base, chemin);
}

// A line of the wiring (role from 0), for the messages: its role, its offset and its name
// when it has one (freed by the caller).
static char* NomLigne(const CablageGpio& cablage, int role)
{
    const LigneGpio& l = cablage.lignes[role];
    char* nom = nullptr;
    int n;
    if (l.decalage < 0)
        n = asprintf(&nom, _("%s (%s)"), NOMS_ROLES[role], l.nom);
    else if (l.nom[0])
        n = asprintf(&nom, _("%s (line %d, %s)"), NOMS_ROLES[role], l.decalage, l.nom);
    else
        n = asprintf(&nom, _("%s (line %d)"), NOMS_ROLES[role], l.decalage);
    return n < 0 ? strdup("") : nom;
}

// Who holds a line, as its holder named itself (freed by the caller).
static char* QuiGpio(const char* detenteur)
{
    char* qui = nullptr;
    if (!detenteur[0])
        return strdup(_("another program"));
    return asprintf(&qui, _("'%s'"), detenteur) < 0 ? strdup("") : qui;
}

void DireGpioOccupe(const EssaiGpio& essai, const CablageGpio& cablage, int attente)
{
    if (!attente)
        return;
    if (essai.role < 0) { // taken by another between the look and the request
        Dire(_("a line of %s was just taken by another program: waiting for it to be released (at most %d s)"),
             essai.puce.chemin, attente);
        return;
    }
    char* ligne = NomLigne(cablage, essai.role);
    char* qui = QuiGpio(essai.detenteur);
    Dire(_("the line %s of %s is held by %s: waiting for it to be released (at most %d s)"), ligne,
         essai.puce.chemin, qui, attente);
    free(qui);
    free(ligne);
}

void DireGpioRate(const EssaiGpio& essai, const CablageGpio& cablage, int attente)
{
    char* ligne = essai.role >= 0 ? NomLigne(cablage, essai.role) : nullptr;
    const char* puce = essai.puce.chemin;
    switch (essai.etat) {
    case PriseGpio::SansLigne:
        if (cablage.lignes[essai.role].decalage < 0)
            Dire(_("%s has no line named %s (%s): give the wiring after the chip, as in --gpio %s:vcc=17,clk=27,"
                   "rst=22,io=23; eurochip --list-ports lists its lines"),
                 puce, cablage.lignes[essai.role].nom, NOMS_ROLES[essai.role], puce);
        else
            Dire(ngettext("%s has %d line, line %d: there is no line %d (%s); eurochip --list-ports lists it",
                          "%s has %d lines, 0 to %d: there is no line %d (%s); eurochip --list-ports lists them",
                          essai.puce.lignes),
                 puce, essai.puce.lignes, essai.puce.lignes - 1, cablage.lignes[essai.role].decalage,
                 NOMS_ROLES[essai.role]);
        break;
    case PriseGpio::EnDouble: {
        char* autre = NomLigne(cablage, essai.autre);
        Dire(_("%s and %s are one line of %s: each needs a line of its own"), ligne, autre, puce);
        free(autre);
        break;
    }
    case PriseGpio::Occupee: {
        if (!ligne) {
            Dire(_("a line of %s is still taken by another program: nothing was touched; run eurochip again once "
                   "it is free (or wait longer with --wait)"),
                 puce);
            break;
        }
        char* qui = QuiGpio(essai.detenteur);
        Dire(attente ? _("the line %s of %s is still held by %s at the end of the wait: nothing was touched; run "
                         "eurochip again once it is free (or wait longer with --wait)")
                     : _("the line %s of %s is held by %s: nothing was touched; run eurochip again once it is free "
                         "(or wait longer with --wait)"),
             ligne, puce, qui);
        free(qui);
        break;
    }
    default:
        Dire(_("cannot take the lines of %s (%s): nothing was touched"), puce, strerror(essai.erreur));
        break;
    }
    free(ligne);
}

char* TexteCablage(const CablageGpio& cablage)
{
    std::string texte;
    for (int role = 0; role < ROLES_GPIO; role++) {
        const LigneGpio& l = cablage.lignes[role];
        texte += std::string(role ? ", " : "") + NOMS_ROLES[role] + "=" + (l.inverse ? "~" : "") +
                 std::to_string(l.decalage);
        if (l.nom[0])
            texte += std::string(" (") + l.nom + ")";
    }
    return strdup(texte.c_str());
}

// What is left of the listing after a read-out cut short.
static const char* Listage(bool incomplet)
{
    return incomplet ? _("the listing above is incomplete, throw it away") : _("no listing");
}

void DireAccesEchoue(const char* requete, const char* chemin, int erreur, bool incomplet)
{
    Dire(_("the request %s on %s failed (%s): read-out abandoned, card switched off, %s"), requete, chemin,
         strerror(erreur), Listage(incomplet));
}

void DireInterruption(int sig, bool incomplet, bool gpio)
{
    if (gpio)
        Dire(_("read-out interrupted by SIG%s: the card was switched off before stopping; %s, run eurochip again"),
             sigabbrev_np(sig), Listage(incomplet));
    else
        Dire(_("read-out interrupted by SIG%s: the card was switched off and the port given back before "
               "stopping; %s, run eurochip again"),
             sigabbrev_np(sig), Listage(incomplet));
}

void DireRelectureFausse(int base, const char* chemin, unsigned char ecrit, unsigned char lu, bool incomplet)
{
    if (chemin)
        Dire(_("the data register of port 0x%x (through %s) read back 0x%02x instead of the 0x%02x written: "
               "nothing answers at this address, or the port is set to EPP or ECP in the BIOS setup instead "
               "of SPP (normal, compatible); card switched off, %s"),
             base, chemin, lu, ecrit, Listage(incomplet));
    else
        Dire(_("the data register of port 0x%x read back 0x%02x instead of the 0x%02x written: nothing "
               "answers at this address, or the port is set to EPP or ECP in the BIOS setup instead of SPP "
               "(normal, compatible); card switched off, %s"),
             base, lu, ecrit, Listage(incomplet));
}

// Each output line as read back, "vcc=1 clk=0 rst=0", from the byte OctetDeLignes made.
static std::string Niveaux(unsigned char octet)
{
    const unsigned lignes = LignesDeOctet(octet);
    std::string texte;
    for (int role = Vcc; role <= Rst; role++)
        texte += std::string(role ? " " : "") + NOMS_ROLES[role] + "=" + (lignes >> role & 1 ? "1" : "0");
    return texte;
}

void DireLignesFausses(const char* chemin, unsigned char ecrit, unsigned char lu, bool incomplet)
{
    Dire(_("the output lines of %s read back %s instead of the %s set: a line does not follow (not wired as "
           "the wiring says, held by the adapter or shorted); card switched off, %s"),
         chemin, Niveaux(lu).c_str(), Niveaux(ecrit).c_str(), Listage(incomplet));
}

void DireMoyen(int base, const char* chemin, int numero)
{
    if (!choix.bavard)
        return;
    if (!chemin)
        Dire(_("direct access to ports 0x%x and 0x%x"), base, base + 1);
    else if (numero >= 0)
        Dire(_("through %s (parport%d), port claimed"), chemin, numero);
    else
        Dire(_("through %s, port claimed"), chemin);
}

void DireMoyenGpio(const PuceGpio& puce, const CablageGpio& cablage)
{
    if (!choix.bavard)
        return;
    char* lignes = TexteCablage(cablage);
    Dire(_("through %s (%s, %s), lines taken: %s"), puce.chemin, puce.nom, puce.label, lignes ? lignes : "");
    free(lignes);
}

void DireRepli(const char* chemin, int erreur, int base)
{
    if (choix.bavard)
        Dire(_("%s cannot be used (%s): falling back to direct access to port 0x%x"), chemin, strerror(erreur),
             base);
}

void DireRelectures(int nombre, bool gpio)
{
    if (choix.bavard && gpio)
        Dire(_("%d read-backs of the output lines, all as they were set"), nombre);
    else if (choix.bavard)
        Dire(_("%d read-backs of the data register, all equal to the byte written"), nombre);
}

// Where bit n stands in the listing: its line counted from the listing's first (two empty
// lines and the heading come before the four of data), its column in characters from 1.
static void Position(int n, int* ligne, int* colonne)
{
    int i = n % 32;
    *ligne = 4 + n / 32;
    *colonne = 3 + i + i / 4 + i / 8;
}

void DireCarteMuette(char chiffre)
{
    if (chiffre == '1')
        Dire(_("all 128 bits read are 1: the card's output never went low; no card in the reader, or the "
               "adapter is unplugged or without power"));
    else
        Dire(_("all 128 bits read are 0: the card's output never went high; the card makes no contact, or "
               "the adapter's supply is missing, or this is not the right port"));
}

void DireAvancement(int lecture, int lectures)
{
    NoterLectures(lecture < lectures ? lecture + 1 : lectures);
    // Only between reads, the card off: a terminal held up (^S) must not keep it powered.
    static const bool terminal = isatty(STDERR_FILENO);
    if (lectures < 2 || !terminal)
        return;
    EffacerAvancement();
    if (lecture == lectures)
        return;
    // The messages' own prefix, without their line end.
    char* texte = nullptr;
    char* ligne = nullptr;
    if (asprintf(&texte, _("reading the card, %d of %d"), lecture + 1, lectures) < 0)
        return;
    if (asprintf(&ligne, _("eurochip: %s\n"), texte) >= 0) {
        avancement = strlen(ligne) - 1;
        fwrite(ligne, 1, avancement, stderr);
        free(ligne);
    }
    free(texte);
}

void DireLecture(int lecture, int lectures, const char* chiffres)
{
    NoterLecture(chiffres);
    if (choix.bavard)
        Dire(_("read %d of %d: %.128s"), lecture + 1, lectures, chiffres);
}

void DireBitInstable(int n, int uns, int lectures)
{
    int ligne, colonne;
    Position(n, &ligne, &colonne);
    Dire(ngettext("bit %d unstable (line %d, column %d of the listing): %d read of %d gave 1; bad contact?",
                  "bit %d unstable (line %d, column %d of the listing): %d reads of %d gave 1; bad contact?",
                  uns),
         n + 1, ligne, colonne, uns, lectures);
}

void DireBitDifferent(int n, char lu)
{
    int ligne, colonne;
    Position(n, &ligne, &colonne);
    Dire(_("bit %d differs from %s (line %d, column %d of the listing): read %c, saved %c"), n + 1, choix.comparer,
         ligne, colonne, lu, lu == '1' ? '0' : '1');
}

void DireComparaison(int differents, int instables)
{
    if (differents)
        Dire(ngettext("the card read differs from %s in %d bit that every read gave alike: another card, or the "
                      "card has changed since",
                      "the card read differs from %s in %d bits that every read gave alike: another card, or the "
                      "card has changed since",
                      differents),
             choix.comparer, differents);
    else if (instables)
        Dire(ngettext("the card read is the one saved in %s, but for %d unstable bit, not compared",
                      "the card read is the one saved in %s, but for %d unstable bits, not compared", instables),
             choix.comparer, instables);
    else
        Dire(_("the card read is the one saved in %s"), choix.comparer);
}
