// SPDX-License-Identifier: GPL-2.0-or-later
// Port access on MS-DOS: real mode lets the program use IN and OUT directly, with no request,
// and an access cannot fail.
#include "plateforme.h"

bool OuvrirPort(int)
{
    return true;
}

void EcrireOctet(int port, unsigned char valeur)
{
    asm volatile("outb %0, %w1" : : "a"(valeur), "Nd"(port));
}

unsigned char LireOctet(int port)
{
    unsigned char valeur;
    asm volatile("inb %w1, %0" : "=a"(valeur) : "Nd"(port));
    return valeur;
}

void FermerPort() {}
