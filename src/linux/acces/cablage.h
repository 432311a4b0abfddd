// SPDX-License-Identifier: GPL-2.0-or-later
// The card on four GPIO lines: the wiring as --gpio gives it, and the data register's byte and
// the status bit carried onto those lines and back. Plain data, no call to the kernel.
#pragma once

// The four lines in the order of the line request: the three outputs, then the card's output.
enum RoleGpio { Vcc, Clk, Rst, Io, ROLES_GPIO };
constexpr const char* NOMS_ROLES[ROLES_GPIO] = {"vcc", "clk", "rst", "io"};

constexpr int NOM_LIGNE_MAX = 32; // the kernel's line names, their NUL included
constexpr int DECALAGE_MAX = 65535; // the largest offset a wiring may give

// Lines that a Raspberry Pi pulls low from power-on (header pins 11, 13, 15, 16), so that the
// card stays unpowered until the read-out takes them.
constexpr char CABLAGE_DEFAUT[] = "vcc=GPIO17,clk=GPIO27,rst=GPIO22,io=GPIO23";

struct LigneGpio {
    char nom[NOM_LIGNE_MAX] = ""; // as the kernel names it: given, or found on the chip; "" when unnamed
    int decalage = -1;            // its offset on the chip, -1 until the name is found there
    bool inverse = false;         // ~: active low, the kernel inverting its level
};

struct CablageGpio {
    LigneGpio lignes[ROLES_GPIO];
};

// CHIP[:LINES] as --gpio takes it: the chip's path, name or label into puce (taille bytes),
// LINES (or the default wiring) into *cablage. LINES follows the last ':' that has a '=' after
// it, so that a label with a colon ("INT34C5:00") is a chip. False with the reason, in the
// user's language, in raison (tailleRaison bytes).
bool LireGpio(const char* texte, char* puce, int taille, CablageGpio* cablage, char* raison, int tailleRaison);

// vcc=L,clk=L,rst=L,io=L, each role once in any order, L an offset or a line name, ~ before it
// for an active-low line; no two roles on one line.
bool LireCablage(const char* texte, CablageGpio* cablage, char* raison, int tailleRaison);

// The byte written to the data register as the three outputs' levels (bit n: role n): the
// supply on only when all four supply bits (0xF0) are, as the adapter joins them, the clock
// from bit 0x02, the reset from bit 0x04.
unsigned LignesDeOctet(unsigned char octet);

// The outputs' levels read back as the byte they stand for, so that a line that does not
// follow fails the read-back check as a port's data line does.
unsigned char OctetDeLignes(unsigned lignes);

// The status register as the port shows it: a high io level clears bit 7, as a high BUSY does.
unsigned char StatutDeEntree(bool haute);
