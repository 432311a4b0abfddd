// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// --list-ports: each of the kernel's parallel ports, its device node, its base, who holds it
// and whether this user may open it, then what --port needs on this machine. Touches no port
// and opens no device: /proc is read, the nodes are only looked at (stat, access). Returns the
// exit status: 0 when the kernel has a port, 1 when it has none.
int ListerPorts();

// Where the device nodes are looked at; the tests point it at a folder of their own.
extern const char* dossierNoeuds;
