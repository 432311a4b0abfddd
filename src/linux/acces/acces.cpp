// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/acces/acces.h"

#include "linux/acces/direct.h"
#include "linux/acces/peripherique.h"

#include <csignal>
#include <unistd.h>

namespace {

// Read by the signal handlers too.
volatile sig_atomic_t fdPeripherique = -1;
volatile sig_atomic_t basePeripherique;

const char* EcrirePeripherique(int, unsigned char valeur)
{
    return EcrireDonnees(fdPeripherique, valeur) ? nullptr : "PPWDATA"; // one data register
}

const char* LirePeripherique(int port, unsigned char* valeur)
{
    if (port == basePeripherique)
        return LireDonnees(fdPeripherique, valeur) ? nullptr : "PPRDATA";
    return LireStatut(fdPeripherique, valeur) ? nullptr : "PPRSTATUS";
}

void RendreAuNoyau()
{
    RendrePeripherique(fdPeripherique);
}

void FermerPeripherique(bool rendu)
{
    if (rendu)
        close(fdPeripherique);
    else
        LibererPeripherique(fdPeripherique);
}

const Acces kPeripherique = {EcrirePeripherique, LirePeripherique, RendreAuNoyau, FermerPeripherique};

const char* EcrireEnDirect(int port, unsigned char valeur)
{
    EcrireDirect(port, valeur);
    return nullptr;
}

const char* LireEnDirect(int port, unsigned char* valeur)
{
    *valeur = LireDirect(port);
    return nullptr;
}

// Nothing to give back or close: the permission goes with the process.
void RienARendre() {}
void RienAFermer(bool) {}

const Acces kDirect = {EcrireEnDirect, LireEnDirect, RienARendre, RienAFermer};

} // namespace

const Acces* AccesPeripherique(int fd, int base)
{
    fdPeripherique = fd;
    basePeripherique = base;
    return &kPeripherique;
}

const Acces* AccesDirect()
{
    return &kDirect;
}
