// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/acces/cablage.h"

#include "linux/langue.h"

#include <cstdio>
#include <cstring>

// The role named by the n bytes at texte, -1 for none.
static int Role(const char* texte, size_t n)
{
    for (int role = 0; role < ROLES_GPIO; role++)
        if (strlen(NOMS_ROLES[role]) == n && !strncmp(texte, NOMS_ROLES[role], n))
            return role;
    return -1;
}

// One role's line, the n bytes at texte: ~ when active low, then digits (an offset) or a name.
static bool LireLigne(const char* role, const char* texte, size_t n, LigneGpio* ligne, char* raison, int taille)
{
    *ligne = LigneGpio{};
    if (n && texte[0] == '~')
        ligne->inverse = true, texte++, n--;
    if (!n || texte[0] == '~') {
        snprintf(raison, taille, _("no line for %s: an offset or a line name, ~ before it when active low"), role);
        return false;
    }
    if (strspn(texte, "0123456789") >= n) {
        long decalage = 0;
        for (size_t i = 0; i < n && decalage <= DECALAGE_MAX; i++)
            decalage = decalage * 10 + (texte[i] - '0');
        if (decalage > DECALAGE_MAX) {
            snprintf(raison, taille, _("line offset %.*s too large for %s (at most %d)"), int(n), texte, role,
                     DECALAGE_MAX);
            return false;
        }
        ligne->decalage = static_cast<int>(decalage);
        return true;
    }
    if (n >= sizeof ligne->nom) {
        snprintf(raison, taille, _("line name %.*s too long for %s (at most %d bytes)"), int(n), texte, role,
                 int(sizeof ligne->nom) - 1);
        return false;
    }
    memcpy(ligne->nom, texte, n);
    return true;
}

// The same line for two roles: the same offset, or the same name (a line named as another is
// given by offset is only known once the chip is read).
static bool MemeLigne(const LigneGpio& a, const LigneGpio& b)
{
    return a.decalage >= 0 ? a.decalage == b.decalage : !strcmp(a.nom, b.nom);
}

bool LireCablage(const char* texte, CablageGpio* cablage, char* raison, int taille)
{
    bool donne[ROLES_GPIO] = {};
    for (const char* debut = texte;; debut++) {
        const size_t n = strcspn(debut, ",");
        const char* egal = static_cast<const char*>(memchr(debut, '=', n));
        if (!egal) {
            snprintf(raison, taille, _("'%.*s' is not role=line: the wiring is vcc=L,clk=L,rst=L,io=L"), int(n),
                     debut);
            return false;
        }
        const int role = Role(debut, egal - debut);
        if (role < 0) {
            snprintf(raison, taille, _("'%.*s' is none of the card's lines: they are vcc, clk, rst and io"),
                     int(egal - debut), debut);
            return false;
        }
        if (donne[role]) {
            snprintf(raison, taille, _("%s is given twice"), NOMS_ROLES[role]);
            return false;
        }
        donne[role] = true;
        if (!LireLigne(NOMS_ROLES[role], egal + 1, debut + n - egal - 1, &cablage->lignes[role], raison, taille))
            return false;
        debut += n;
        if (!*debut)
            break;
    }
    for (int role = 0; role < ROLES_GPIO; role++)
        if (!donne[role]) {
            snprintf(raison, taille, _("%s is not given: vcc, clk, rst and io each need a line"), NOMS_ROLES[role]);
            return false;
        }
    for (int a = 0; a < ROLES_GPIO; a++)
        for (int b = a + 1; b < ROLES_GPIO; b++)
            if (MemeLigne(cablage->lignes[a], cablage->lignes[b])) {
                snprintf(raison, taille, _("%s and %s are the same line: each needs a line of its own"),
                         NOMS_ROLES[a], NOMS_ROLES[b]);
                return false;
            }
    return true;
}

bool LireGpio(const char* texte, char* puce, int taille, CablageGpio* cablage, char* raison, int tailleRaison)
{
    const char* deux = strrchr(texte, ':');
    if (deux && !strchr(deux, '='))
        deux = nullptr; // a colon of the chip's own
    const size_t n = deux ? size_t(deux - texte) : strlen(texte);
    if (!n) {
        snprintf(raison, tailleRaison, "%s",
                 _("a GPIO chip first: its path (/dev/gpiochip0), its name (gpiochip0) or its label"));
        return false;
    }
    if (n >= size_t(taille)) {
        snprintf(raison, tailleRaison, "%s", _("the chip's path is too long"));
        return false;
    }
    memcpy(puce, texte, n);
    puce[n] = '\0';
    *cablage = CablageGpio{};
    return LireCablage(deux ? deux + 1 : CABLAGE_DEFAUT, cablage, raison, tailleRaison);
}

unsigned LignesDeOctet(unsigned char octet)
{
    return unsigned((octet & 0xF0) == 0xF0) << Vcc | unsigned((octet & 0x02) != 0) << Clk |
           unsigned((octet & 0x04) != 0) << Rst;
}

unsigned char OctetDeLignes(unsigned lignes)
{
    return (lignes >> Vcc & 1 ? 0xF0 : 0x00) | (lignes >> Clk & 1 ? 0x02 : 0x00) | (lignes >> Rst & 1 ? 0x04 : 0x00);
}

unsigned char StatutDeEntree(bool haute)
{
    return haute ? 0x00 : 0x80;
}
