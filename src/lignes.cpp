// SPDX-License-Identifier: GPL-2.0-or-later
#include "lignes.h"

#include "controle.h"

// Supply lines high, every other data line low: clock and reset are low when the card wakes.
void AlimON(int port)
{
    EcrirePort(port, 0xF0);
}

// Supply, clock and reset drop together.
void AlimOFF(int port)
{
    EcrirePort(port, 0x00);
}

// The data register reads back what was last written, so one line changes and the supply
// lines stay as they are. One copy for both lines: EUROCHIP.COM must stay under 1 KiB.
[[gnu::noinline]] static void Changer(int port, int bit, unsigned char ligne)
{
    unsigned char valeur = LirePort(port);
    EcrirePort(port, bit ? valeur | ligne : valeur & ~ligne);
}

void Horloge(int port, int bit)
{
    Changer(port, bit, 0x02);
}

void RAZ_UP(int port, int bit)
{
    Changer(port, bit, 0x04);
}

// Status bit 7 is the inverted BUSY input, so a set bit means the card's line is low.
char LireSortie(int port)
{
    return (LirePort(port + 1) & 0x80) ? '0' : '1';
}
