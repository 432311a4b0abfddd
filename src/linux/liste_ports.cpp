// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/liste_ports.h"

#include "linux/langue.h"
#include "linux/messages.h"
#include "linux/noyau.h"
#include "linux/privileges.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// Where the kernel says whether it is locked down.
static const char fichierVerrouillage[] = "/sys/kernel/security/lockdown";

const char* dossierNoeuds = "/dev";

// Whether this user may open the node: looked at, never opened, so that no driver is reached.
static void DireNoeud(const char* chemin)
{
    struct stat etat;
    if (stat(chemin, &etat) != 0) {
        if (errno == ENOENT)
            printf(_("  %s: no such node; the device driver is not loaded (sudo modprobe ppdev)\n"), chemin);
        else
            printf(_("  %s: cannot be looked at (%s)\n"), chemin, strerror(errno));
        return;
    }
    if (!S_ISCHR(etat.st_mode)) {
        printf(_("  %s: not a device node\n"), chemin);
        return;
    }
    if (access(chemin, R_OK | W_OK) == 0) {
        printf(_("  %s: you may open it\n"), chemin);
        return;
    }
    const int erreur = errno;
    const group* groupe = getgrgid(etat.st_gid);
    if (erreur == EACCES && groupe && (etat.st_mode & S_IRWXG) == (S_IRGRP | S_IWGRP))
        printf(_("  %s: you may not open it; the group %s may (sudo adduser $USER %s, then log in again)\n"), chemin,
               groupe->gr_name, groupe->gr_name);
    else
        printf(_("  %s: you may not open it (%s)\n"), chemin, strerror(erreur));
}

// "[none] integrity confidentiality": the kernel's mode in brackets.
static bool Verrouille()
{
    FILE* fichier = fopen(fichierVerrouillage, "re");
    if (!fichier)
        return false;
    char ligne[128] = "";
    const bool lu = fgets(ligne, sizeof ligne, fichier) != nullptr;
    fclose(fichier);
    return lu && !strstr(ligne, "[none]") && strchr(ligne, '[');
}

int ListerPorts()
{
    int trouves = 0;
    for (int numero = 0; numero < PORTS_NOYAU; numero++) {
        const int base = BaseDuNoyau(numero);
        if (base < 0)
            break; // the kernel numbers its ports from 0: the first missing ends them
        trouves++;
        char detenteur[DETENTEUR_MAX];
        if (!Detenteur(numero, detenteur, sizeof detenteur))
            printf(_("parport%d: base 0x%x (--port 0x%x); who holds it is not known\n"), numero, base, base);
        else if (!strcmp(detenteur, "none"))
            printf(_("parport%d: base 0x%x (--port 0x%x), free\n"), numero, base, base);
        else
            printf(_("parport%d: base 0x%x (--port 0x%x), held by %s\n"), numero, base, base, detenteur);
        char chemin[4096];
        snprintf(chemin, sizeof chemin, "%s/parport%d", dossierNoeuds, numero);
        DireNoeud(chemin);
    }
    if (!trouves) {
        Dire(_("the kernel knows no parallel port (nothing in /proc/sys/dev/parport): load its driver (sudo "
               "modprobe parport_pc), or give --port the base of the port's card (lspci -v: \"I/O ports at\")"));
        return 1;
    }
    if (Verrouille())
        printf("%s\n", _("--port: refused here even to root, the kernel being locked down; go through the device"));
    else if (PossedeAccesPorts())
        printf("%s\n", _("--port: this process may have direct access"));
    else
        printf("%s\n", _("--port: direct access needs root or the capability CAP_SYS_RAWIO; a user goes "
                         "through the device"));
    return 0;
}
