// SPDX-License-Identifier: GPL-2.0-or-later
// Standard output on Linux: the C library's stream, unbuffered on a terminal so that the listing
// grows bit by bit, fully buffered otherwise so that it arrives in one write at the end. With
// --format hex or json the listing's digits are kept and the result written at the end instead.
#include "plateforme.h"

#include "linux/langue.h"
#include "linux/messages.h"
#include "linux/options.h"
#include "linux/resultat.h"
#include "linux/sortie.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

static char tampon[BUFSIZ];
static int erreurSortie; // errno of the first failed write, 0 while none failed
static bool terminal;    // each character goes out as it is written
static bool montre;      // some of the listing is on the terminal

static void NoterErreur()
{
    if (!erreurSortie)
        erreurSortie = errno ? errno : EIO;
}

void OuvrirSortie()
{
    // A reader that goes away must not end the read-out with the card powered: the failed
    // write is reported once the card is off.
    signal(SIGPIPE, SIG_IGN);
    terminal = isatty(STDOUT_FILENO);
    if (terminal)
        setvbuf(stdout, nullptr, _IONBF, 0);
    else
        setvbuf(stdout, tampon, _IOFBF, sizeof tampon);
}

void EcrireCaractere(char c)
{
    if (choix.format != Format::Listage)
        GarderCaractere(c);
    else if (fputc(c, stdout) == EOF)
        NoterErreur();
    montre = terminal;
}

bool CouperListage()
{
    if (montre)
        fputc('\n', stdout);
    return montre;
}

static void EcrireResultat(bool sansPort)
{
    const std::string texte = Resultat(sansPort);
    if (fwrite(texte.data(), 1, texte.size(), stdout) != texte.size())
        NoterErreur();
}

// Writes out what is left; false, having said so, when any part of it failed.
static bool Vider()
{
    errno = 0;
    if (fflush(stdout) == EOF || ferror(stdout))
        NoterErreur();
    if (!erreurSortie)
        return true;
    if (choix.format == Format::Listage)
        Dire(_("the listing could not be written in full on standard output (%s)"), strerror(erreurSortie));
    else
        Dire(_("the result could not be written in full on standard output (%s)"), strerror(erreurSortie));
    return false;
}

bool FermerSortie()
{
    if (choix.format != Format::Listage)
        EcrireResultat(false);
    return Vider();
}

void SortieSansPort()
{
    // A script still learns why there are no bits; the listing has nothing to say.
    if (choix.format == Format::Json) {
        EcrireResultat(true);
        Vider();
    }
}

void SortieEchec(const char* cause)
{
    const std::string texte = ResultatEchec(cause);
    if (texte.empty())
        return;
    // Nothing of the listing is there to mix with it: the digits were kept, not written.
    if (fwrite(texte.data(), 1, texte.size(), stdout) != texte.size() || fflush(stdout) == EOF)
        NoterErreur();
}
