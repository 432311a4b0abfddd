// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// --list-ports: each of the kernel's parallel ports, its device node, its base, who holds it
// and whether this user may open it, then what --port needs on this machine; then each GPIO
// chip, its lines, their names and holders. Touches no port and opens no parallel port
// device: /proc is read, the nodes are only looked at (stat, access); a GPIO chip is opened
// only to be asked its info, which drives no line. Returns the exit status: 0 when the kernel
// has a parallel port or a GPIO chip, 1 when it has neither.
int ListerPorts();

// The group that may open the node at chemin (read and write) and that a user may join: not
// root's. Its name into groupe (taille bytes); false when there is none.
bool GroupeQuiPeut(const char* chemin, char* groupe, int taille);

// Where the parallel ports' device nodes are looked at; the tests point it at a folder of their
// own.
extern const char* dossierNoeuds;
