// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The kernel's parallel ports as /proc/sys/dev/parport shows them to anyone, whether or not
// their driver can be opened.

constexpr int PORTS_NOYAU = 16; // parport0 to parport15 at most, up to the first missing
constexpr int DETENTEUR_MAX = 256; // the kernel writes a holder's name and its line end in 256 bytes

// Where the kernel shows them; the tests point it at a tree of their own.
extern const char* racineNoyau;

// The base of the kernel's port number numero, -1 when it has none (or /proc cannot say).
int BaseDuNoyau(int numero);

// The number of the kernel's port at base, -1 when none is there.
int NumeroDuNoyau(int base);

// Who holds port numero now, into detenteur (taille bytes, DETENTEUR_MAX for the whole name):
// "none" when nobody does. False when the kernel cannot say (no such file): no information,
// not a free port.
bool Detenteur(int numero, char* detenteur, int taille);
