// SPDX-License-Identifier: GPL-2.0-or-later
// Takes the lock of base 0x378 and prints its path: run setuid root by the lock's tests, where
// the environment's lock directory is not to be taken. Touches no port.
#include "linux/verrou.h"

#include <cstdio>

int main()
{
    char chemin[4096];
    const int fd = Verrouiller(0x378, chemin, sizeof chemin);
    printf("%s\n", chemin);
    return fd >= 0 ? 0 : 1;
}
