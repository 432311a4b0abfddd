// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/liste_ports.h"

#include "linux/acces/cablage.h"
#include "linux/acces/direct.h"
#include "linux/acces/gpio.h"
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

bool GroupeQuiPeut(const char* chemin, char* groupe, int taille)
{
    struct stat etat;
    if (stat(chemin, &etat) != 0 || etat.st_gid == 0 || (etat.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return false;
    const group* g = getgrgid(etat.st_gid);
    if (!g)
        return false;
    snprintf(groupe, taille, "%s", g->gr_name);
    return true;
}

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

// The role a line has in the default wiring, "" for none.
static const char* RoleParDefaut(const char* nom)
{
    static CablageGpio defaut;
    static const bool lu = [] {
        char raison[256];
        return LireCablage(CABLAGE_DEFAUT, &defaut, raison, sizeof raison);
    }();
    for (int role = 0; lu && nom[0] && role < ROLES_GPIO; role++)
        if (!strcmp(defaut.lignes[role].nom, nom))
            return NOMS_ROLES[role];
    return "";
}

// One chip: its name, label and lines, each line's name and holder; or why it cannot be read.
// Opened to be asked (an open drives no line), so that a refusal is the kernel's own.
static void ListerPuce(const char* chemin)
{
    const int fd = OuvrirPuce(chemin);
    if (fd < 0) {
        const int erreur = errno;
        char groupe[64];
        if ((erreur == EACCES || erreur == EPERM) && GroupeQuiPeut(chemin, groupe, sizeof groupe))
            printf(_("%s: you may not open it; the group %s may (sudo adduser $USER %s, then log in again)\n"),
                   chemin, groupe, groupe);
        else if (erreur == EACCES || erreur == EPERM)
            printf(_("%s: you may not open it; only root may here (see man eurochip: GPIO)\n"), chemin);
        else
            printf(_("%s: you may not open it (%s)\n"), chemin, strerror(erreur));
        return;
    }
    PuceGpio puce;
    if (!LirePuce(fd, &puce)) {
        printf(_("%s: cannot be read (%s)\n"), chemin, strerror(errno));
        close(fd);
        return;
    }
    printf(ngettext("%s: %s [%s], %d line (--gpio %s)\n", "%s: %s [%s], %d lines (--gpio %s)\n", puce.lignes), chemin,
           puce.nom, puce.label, puce.lignes, puce.nom);
    for (int decalage = 0; decalage < puce.lignes; decalage++) {
        InfoLigne info;
        if (!LireInfoLigne(fd, decalage, &info)) {
            printf(_("  %d: cannot be read (%s)\n"), decalage, strerror(errno));
            continue;
        }
        const char* nom = info.nom[0] ? info.nom : _("(no name)");
        const char* role = RoleParDefaut(info.nom);
        if (info.prise && info.detenteur[0])
            printf(_("  %d %s: held by '%s'"), decalage, nom, info.detenteur);
        else if (info.prise)
            printf(_("  %d %s: held"), decalage, nom);
        else
            printf(_("  %d %s: free"), decalage, nom);
        if (role[0])
            printf(_(", %s by default"), role);
        putchar('\n');
    }
    close(fd);
}

// The GPIO chips the kernel has, in number order. Returns how many were listed.
static int ListerPuces()
{
    int trouvees = 0;
    for (int numero = 0; numero < PUCES_GPIO; numero++) {
        char chemin[4096];
        if (!CheminPuce(numero, chemin, sizeof chemin))
            continue;
        ListerPuce(chemin);
        trouvees++;
    }
    return trouvees;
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
        const bool connu = Detenteur(numero, detenteur, sizeof detenteur);
        if (!ACCES_DIRECT && !connu)
            printf(_("parport%d: base 0x%x; who holds it is not known\n"), numero, base);
        else if (!ACCES_DIRECT && !strcmp(detenteur, "none"))
            printf(_("parport%d: base 0x%x, free\n"), numero, base);
        else if (!ACCES_DIRECT)
            printf(_("parport%d: base 0x%x, held by %s\n"), numero, base, detenteur);
        else if (!connu)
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
        // Checked first, so that what the chips say comes after the word on the ports.
        char chemin[4096];
        bool puces = false;
        for (int numero = 0; numero < PUCES_GPIO && !puces; numero++)
            puces = CheminPuce(numero, chemin, sizeof chemin);
        if (!puces && !ACCES_DIRECT)
            Dire("%s", _("the kernel knows no parallel port (nothing in /proc/sys/dev/parport): load its driver "
                         "(sudo modprobe parport_pc)"));
        else if (!puces)
            Dire(_("the kernel knows no parallel port (nothing in /proc/sys/dev/parport): load its driver (sudo "
                   "modprobe parport_pc), or give --port the base of the port's card (lspci -v: \"I/O ports at\")"));
        if (!puces)
            return 1;
        printf("%s\n", _("no parallel port (nothing in /proc/sys/dev/parport)"));
        ListerPuces();
        return 0;
    }
    if (!ACCES_DIRECT) {
        ListerPuces();
        return 0;
    }
    if (Verrouille())
        printf("%s\n", _("--port: refused here even to root, the kernel being locked down; go through the device"));
    else if (PossedeAccesPorts())
        printf("%s\n", _("--port: this process may have direct access"));
    else
        printf("%s\n", _("--port: direct access needs root or the capability CAP_SYS_RAWIO; a user goes "
                         "through the device"));
    ListerPuces();
    return 0;
}
