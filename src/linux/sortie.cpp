// Standard output on Linux: the C library's stream, unbuffered on a terminal so that the listing
// grows bit by bit, fully buffered otherwise so that it arrives in one write at the end.
#include "plateforme.h"

#include "linux/langue.h"
#include "linux/messages.h"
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
    if (fputc(c, stdout) == EOF)
        NoterErreur();
    montre = terminal;
}

bool CouperListage()
{
    if (montre)
        fputc('\n', stdout);
    return montre;
}

bool FermerSortie()
{
    errno = 0;
    if (fflush(stdout) == EOF || ferror(stdout))
        NoterErreur();
    if (!erreurSortie)
        return true;
    Dire(_("the listing could not be written in full on standard output (%s)"), strerror(erreurSortie));
    return false;
}
