// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/noyau.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const char* racineNoyau = "/proc/sys/dev/parport";

// The first line of <racineNoyau>/parport<numero>/<fichier>, without its line end.
static bool LireLigne(int numero, const char* fichier, char* ligne, int taille)
{
    char chemin[4096];
    snprintf(chemin, sizeof chemin, "%s/parport%d/%s", racineNoyau, numero, fichier);
    int fd = open(chemin, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t lu = read(fd, ligne, taille - 1);
    close(fd);
    if (lu <= 0)
        return false;
    ligne[lu] = '\0';
    ligne[strcspn(ligne, "\n")] = '\0';
    return true;
}

int BaseDuNoyau(int numero)
{
    // "888\t1912": the base first, in decimal; a port the kernel does not drive has no file.
    char ligne[64];
    if (!LireLigne(numero, "base-addr", ligne, sizeof ligne))
        return -1;
    char* fin;
    long base = strtol(ligne, &fin, 10);
    return fin == ligne || base <= 0 || base > 0xFFFF ? -1 : static_cast<int>(base);
}

int NumeroDuNoyau(int base)
{
    // Each file opened by its name: no directory is listed. The kernel numbers its ports from
    // 0 as it finds them, so the first that is missing ends the list.
    for (int numero = 0; numero < PORTS_NOYAU; numero++) {
        int sienne = BaseDuNoyau(numero);
        if (sienne < 0)
            return -1;
        if (sienne == base)
            return numero;
    }
    return -1;
}

bool Detenteur(int numero, char* detenteur, int taille)
{
    return LireLigne(numero, "devices/active", detenteur, taille) && detenteur[0];
}
