// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Direct access to the I/O ports: the kernel's permission bitmap, then byte IN and OUT.

// False where the architecture has no I/O ports (only x86 has): --port is then no option.
constexpr bool ACCES_DIRECT = EUROCHIP_ACCES_DIRECT;

// Asks for port and port + 1 only. False with errno set when refused.
bool ObtenirAccesDirect(int port);

void EcrireDirect(int port, unsigned char valeur);
unsigned char LireDirect(int port);
