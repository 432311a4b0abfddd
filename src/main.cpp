// Reads the 128 bits of a Eurochip card on the parallel port and lists them.
#include "lignes.h"
#include "plateforme.h"

int PortLPT;

static void Ecrire(const char* texte)
{
    while (*texte)
        EcrireCaractere(*texte++);
}

int main(int argc, char* argv[])
{
    PortLPT = 0x378;
    int fin = LireOptions(argc, argv, &PortLPT);
    if (fin >= 0)
        return fin;
    if (!OuvrirPort(PortLPT))
        return 1;
    ProtegerCarte(PortLPT);
    OuvrirSortie();

    AlimON(PortLPT);

    // Reset pulse, with a clock pulse of its own.
    RAZ_UP(PortLPT, 1);
    Horloge(PortLPT, 0);
    Horloge(PortLPT, 1);
    Horloge(PortLPT, 0);
    RAZ_UP(PortLPT, 0);

    Ecrire("\n\n  Contenu de la telecarte Eurochip :");

    for (int n = 0; n < 128; n++) {
        // Sampled after the rising edge; the clock stays high until the next pass.
        Horloge(PortLPT, 0);
        Horloge(PortLPT, 1);
        char BitLu = LireSortie(PortLPT);
        if (n % 32 == 0)
            EcrireCaractere('\n');
        if (n % 4 == 0)
            EcrireCaractere(' ');
        if (n % 8 == 0)
            EcrireCaractere(' ');
        EcrireCaractere(BitLu);
    }

    AlimOFF(PortLPT);
    FermerPort();
    Ecrire("\n\n");
    return FermerSortie() ? 0 : 1;
}
