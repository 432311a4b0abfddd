// SPDX-License-Identifier: GPL-2.0-or-later
// The means of access as the port layer drives them once one is open: the same four calls for
// each, in a table per means (acces.cpp), so that port.cpp chooses once.
#pragma once

struct Acces {
    // One byte to the data register at port, or from port (data or status register): nullptr,
    // or the request that failed, errno set. Safe in a signal handler.
    const char* (*ecrire)(int port, unsigned char valeur);
    const char* (*lire)(int port, unsigned char* valeur);
    // Before a stop: the port given back, the means left open. Safe in a signal handler.
    void (*rendre)();
    // The port let go (unless given back already: rendu) and the means closed.
    void (*fermer)(bool rendu);
};

// The kernel's device, fd, claimed for the port at base.
const Acces* AccesPeripherique(int fd, int base);
// Direct access, granted.
const Acces* AccesDirect();
// A GPIO chip's lines, fd the request that holds them, in the place of the port at base: each
// byte of the data register carried onto them and back (cablage.h).
const Acces* AccesGpio(int fd, int base);
