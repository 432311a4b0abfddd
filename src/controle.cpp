// SPDX-License-Identifier: GPL-2.0-or-later
#include "controle.h"

#include "plateforme.h"

static unsigned char ecrit; // the last value written to the data register

void EcrirePort(int port, unsigned char valeur)
{
    ecrit = valeur;
    EcrireOctet(port, valeur);
}

unsigned char LirePort(int port)
{
    unsigned char valeur = LireOctet(port);
    // Nothing at the address, or a port not in its standard mode: the lines are not what was
    // asked for, so no bit read through them could be trusted.
    if (port == PortLPT && valeur != ecrit)
        RelectureFausse(port, ecrit, valeur);
    return valeur;
}
