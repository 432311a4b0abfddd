// SPDX-License-Identifier: GPL-2.0-or-later
// MS-DOS: the command line is not read; the read-out always goes to 0x378, once.
#include "plateforme.h"

int LireOptions(int, char*[], int*, int*)
{
    return -1;
}

// No comparison on MS-DOS: the command line is not read.
const char* Reference()
{
    return nullptr;
}

// One read, which nothing needs to count.
void DireAvancement(int, int) {}
