// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The kernel's parallel port device (ppdev): the port the kernel found behind a
// /dev/parportN, claimed for this process alone until released.

#include "linux/noyau.h"

enum class Reservation {
    Reservee,  // the port is ours
    Ouverture, // the device could not be opened (errno in erreur)
    Occupee,   // another program still held it when the wait ran out (detenteur)
    Exclusive, // another program holds it with exclusive access (ENXIO from the claim)
    Echeance,  // the claim did not come through in time
    Echec,     // the claim failed otherwise (errno in erreur)
};

struct Essai {
    Reservation etat = Reservation::Reservee;
    int erreur = 0;
    int numero = -1;                    // the kernel's port behind the device, -1 unknown
    char detenteur[DETENTEUR_MAX] = ""; // who held it, as the kernel names it
};

// Opens the device and claims its port, waiting at most attente seconds while the kernel
// shows it held, and never blocking in the claim for longer. Returns the descriptor, or -1
// with *essai saying what went wrong.
int ReserverPeripherique(const char* chemin, int attente, Essai* essai);

// Gives the port back to the kernel and closes the device.
void LibererPeripherique(int fd);

// Gives the port back, the device staying open; safe in a signal handler.
void RendrePeripherique(int fd);

// One ioctl each, false with errno set when it failed; safe in a signal handler.
bool EcrireDonnees(int fd, unsigned char valeur);
bool LireDonnees(int fd, unsigned char* valeur);
bool LireStatut(int fd, unsigned char* valeur);
