// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/acces/direct.h"

#include <sys/io.h>

bool ObtenirAccesDirect(int port)
{
    // Data and status registers only; the control register at port + 2 is never touched.
    return ioperm(port, 2, 1) == 0;
}

void EcrireDirect(int port, unsigned char valeur)
{
    outb(valeur, port);
}

unsigned char LireDirect(int port)
{
    return inb(port);
}
