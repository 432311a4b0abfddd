// Standard output on MS-DOS as a text stream: CR LF line ends; unbuffered on a character
// device so that the listing grows bit by bit on the screen, gathered in a 512-byte buffer and
// written at the end when it goes to a file.
#include "plateforme.h"

#include "dos/dos.h"

static char tampon[512];
static int rempli;
static bool peripherique;
static bool echec; // a write failed or was short (a full disk)

static void Vider()
{
    if (rempli && EcrireDOS(1, tampon, rempli) != rempli)
        echec = true;
    rempli = 0;
}

static void Sortir(char octet)
{
    tampon[rempli++] = octet;
    if (peripherique || rempli == sizeof tampon)
        Vider();
}

void OuvrirSortie()
{
    peripherique = EstPeripherique(1);
}

void EcrireCaractere(char c)
{
    if (c == '\n')
        Sortir('\r');
    Sortir(c);
}

bool FermerSortie()
{
    static const char message[] =
        "eurochip : le listage n'a pas pu etre ecrit en entier sur la sortie standard\r\n";
    Vider();
    if (echec)
        EcrireDOS(2, message, sizeof message - 1);
    return !echec;
}
