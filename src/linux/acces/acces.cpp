// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/acces/acces.h"

#include "linux/acces/cablage.h"
#include "linux/acces/direct.h"
#include "linux/acces/gpio.h"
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

volatile sig_atomic_t fdGpio = -1; // the line request
volatile sig_atomic_t baseGpio;

const char* EcrireParGpio(int, unsigned char valeur)
{
    return EcrireLignes(fdGpio, LignesDeOctet(valeur)) ? nullptr : "GPIO_V2_LINE_SET_VALUES_IOCTL";
}

const char* LireParGpio(int port, unsigned char* valeur)
{
    unsigned lignes = 0;
    bool haute = false;
    if (port == baseGpio ? !LireLignes(fdGpio, &lignes) : !LireEntree(fdGpio, &haute))
        return "GPIO_V2_LINE_GET_VALUES_IOCTL";
    *valeur = port == baseGpio ? OctetDeLignes(lignes) : StatutDeEntree(haute);
    return nullptr;
}

// The lines stay held while stopped, driven off: let go, a chip may float them to a level that
// an active-low supply takes for on.
void GarderLignes() {}

// Once the card is off: a chip may keep a line it lets go of at its last level.
void FermerGpio(bool)
{
    RendreGpio(fdGpio);
}

const Acces kGpio = {EcrireParGpio, LireParGpio, GarderLignes, FermerGpio};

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

const Acces* AccesGpio(int fd, int base)
{
    fdGpio = fd;
    baseGpio = base;
    return &kGpio;
}
