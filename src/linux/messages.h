// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Every text the Linux program shows on standard error about the port and the card, in one
// place, each with what to do about it. The refusals of access are in refus.cpp, the usage in
// options.cpp.

#include "linux/acces/peripherique.h"

// "eurochip : " then the text, then a line end.
void Dire(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The device's port is held by detenteur ("" when unknown); it is waited for attente seconds.
void DireOccupe(const char* chemin, const char* detenteur, int attente);

// The device could not be claimed (no fallback after this).
void DireReservationRatee(const char* chemin, const Essai& essai, int attente);

// Direct access to base: the kernel's port numero there is held by detenteur, or (numero -1)
// another eurochip holds the lock; waited for attente seconds, or still so after it (fin).
void DireDirectOccupe(int base, int numero, const char* detenteur, int attente, bool fin);

// Direct access to base: the lock among eurochip read-outs, the file chemin, cannot be had
// (erreur, 0 when something other than a regular file is there): no read-out.
void DireVerrouImpossible(int base, const char* chemin, int erreur);

// A read-out cut short, in the three below: incomplet when a terminal shows part of the listing.

// A port request failed mid-read-out; the card was switched off.
void DireAccesEchoue(const char* requete, const char* chemin, int erreur, bool incomplet = false);

// A stop signal switched the card off and let go of the port; the read-out does not go on.
void DireInterruption(int sig, bool incomplet = false);

// The data register read back lu instead of ecrit: nothing there, or a port not in SPP mode.
void DireRelectureFausse(int base, const char* chemin, unsigned char ecrit, unsigned char lu,
                         bool incomplet = false);

// -v: the means used, why the device was not, and the read-back check's count.
void DireMoyen(int base, const char* chemin, int numero);
void DireRepli(const char* chemin, int erreur, int base);
void DireRelectures(int nombre);
