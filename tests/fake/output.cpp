// SPDX-License-Identifier: GPL-2.0-or-later
// Standard output and the break handlers, faked: what the read-out writes goes into the same
// journal as the port accesses, so their order can be checked.
#include "port.h"

#include "plateforme.h"

using namespace fake;

void ProtegerCarte(int port)
{
    Record({Kind::Protection, port, 0});
}

void OuvrirSortie() {}

void EcrireCaractere(char c)
{
    Record({Kind::Character, 0, static_cast<unsigned char>(c)});
}

bool FermerSortie()
{
    return settings.outputSucceeds;
}
