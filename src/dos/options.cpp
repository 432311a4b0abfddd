// MS-DOS: the command line is not read; the read-out always goes to 0x378.
#include "plateforme.h"

int LireOptions(int, char*[], int*)
{
    return -1;
}
