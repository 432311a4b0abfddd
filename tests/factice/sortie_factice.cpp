// Standard output and the break handlers, faked: what the read-out writes goes into the same
// journal as the port accesses, so their order can be checked.
#include "port_factice.h"

#include "plateforme.h"

using namespace factice;

void ProtegerCarte(int port)
{
    Noter({Genre::Protection, port, 0});
}

void OuvrirSortie() {}

void EcrireCaractere(char c)
{
    Noter({Genre::Caractere, 0, static_cast<unsigned char>(c)});
}

bool FermerSortie()
{
    return reglage.sortieReussie;
}
