// SPDX-License-Identifier: GPL-2.0-or-later
// Where the architecture has no I/O ports: --port is refused on the command line, so nothing
// here is reached; an ask for access would fail as a kernel without ioperm does.
#include "linux/acces/direct.h"

#include <cerrno>

bool ObtenirAccesDirect(int)
{
    errno = ENOSYS;
    return false;
}

void EcrireDirect(int, unsigned char) {}

unsigned char LireDirect(int)
{
    return 0xFF;
}
