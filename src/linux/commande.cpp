// SPDX-License-Identifier: GPL-2.0-or-later
// The command line carried out before any port is asked for: parsed (options.cpp), then the
// ports listed (--list-ports) or the saved read-out loaded (--compare).
#include "plateforme.h"

#include "linux/liste_ports.h"
#include "linux/options.h"
#include "linux/sauvegarde.h"

int LireOptions(int argc, char* argv[], int* port, int* lectures)
{
    const int fin = AnalyserOptions(argc, argv, port, lectures);
    if (fin != -1)
        return fin;
    if (choix.lister)
        return ListerPorts();
    const char* raison;
    switch (choix.comparer ? LireSauvegarde(choix.comparer, choix.garde, &raison) : Sauvegarde::Lue) {
    case Sauvegarde::Illisible:
        return ErreurUsage("%s", raison);
    case Sauvegarde::Refusee:
        return ValeurInvalide(choix.comparer, "compare", raison);
    case Sauvegarde::Lue:
        break;
    }
    return -1;
}

const char* Reference()
{
    return choix.comparer ? choix.garde : nullptr;
}
