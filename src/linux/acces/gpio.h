// SPDX-License-Identifier: GPL-2.0-or-later
// The kernel's GPIO character device (its v2 interface, linux/gpio.h), and no other room calls
// it: a chip found by path, name or label, the wiring's four lines taken in one line request,
// set and read back by one request each.
#pragma once

#include "linux/acces/cablage.h"

constexpr int NOM_PUCE_MAX = 32; // the kernel's chip names and labels, their NUL included
constexpr int PUCES_GPIO = 256;  // gpiochip0 to gpiochip255 are looked for, gaps and all

// Where the chips' nodes are; the tests point it at a tree of their own.
extern const char* racineGpio;

struct PuceGpio {
    char chemin[4096] = ""; // the node
    char nom[NOM_PUCE_MAX] = "";
    char label[NOM_PUCE_MAX] = "";
    int lignes = 0;
};

struct InfoLigne {
    char nom[NOM_LIGNE_MAX] = "";
    char detenteur[NOM_LIGNE_MAX] = ""; // the consumer, as its holder named itself
    bool prise = false;                 // held: by a program, or by the kernel itself
};

enum class PriseGpio {
    Prise,      // the four lines are ours
    SansPuce,   // no chip at that path, with that name or label (erreur: ENOENT)
    Ouverture,  // the chip's node could not be opened (erreur)
    PasUnePuce, // opened, but it is no GPIO chip (erreur of the chip's info)
    SansLigne,  // the chip has no such line (role)
    EnDouble,   // two roles are one line of the chip (role and autre)
    Occupee,    // another still held a line when the wait ran out (role, detenteur)
    Echec,      // a request failed otherwise (erreur)
};

struct EssaiGpio {
    PriseGpio etat = PriseGpio::Prise;
    int erreur = 0;
    PuceGpio puce; // as far as it was found
    int role = -1, autre = -1;
    char detenteur[NOM_LIGNE_MAX] = "";
};

// Finds the chip, each of the wiring's lines on it (*cablage: offsets and names filled in),
// and, waiting at most attente seconds while the chip shows one of them held, takes all four
// in one request: consumer "eurochip", vcc, clk and rst outputs driven inactive (low, or high
// when active low) from the start, so that taking them never powers the card; io an input.
// Returns the request's descriptor, or -1 with *essai saying what went wrong; nothing was
// driven then.
int PrendreGpio(const char* puce, CablageGpio* cablage, int attente, EssaiGpio* essai);

// Lets go of the lines: the kernel leaves them as the chip's driver does.
void RendreGpio(int fd);

// One request each, false with errno set when it failed; safe in a signal handler. lignes:
// bit n the level of role n (vcc, clk, rst), 1 the active level.
bool EcrireLignes(int fd, unsigned lignes);
bool LireLignes(int fd, unsigned* lignes);
bool LireEntree(int fd, bool* haute);

// For --list-ports. Whether the chip numero has a node, its path into chemin.
bool CheminPuce(int numero, char* chemin, int taille);
// The chip's node opened (-1, errno set, when it cannot be), its info, a line's info; the
// descriptor closed with close.
int OuvrirPuce(const char* chemin);
bool LirePuce(int fd, PuceGpio* puce);
bool LireInfoLigne(int fd, int decalage, InfoLigne* info);
