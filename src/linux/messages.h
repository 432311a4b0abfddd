// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Every text the Linux program shows on standard error about the port and the card, in one
// place, each with what to do about it. The refusals of access are in refus.cpp, the usage in
// options.cpp.

#include "linux/acces/gpio.h"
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

// --gpio: a line of the wiring is held by another (essai: which, by whom); waited for attente
// seconds.
void DireGpioOccupe(const EssaiGpio& essai, const CablageGpio& cablage, int attente);

// --gpio: the chip was found but its lines could not be taken (a line missing or held, two
// roles on one line, a request that failed).
void DireGpioRate(const EssaiGpio& essai, const CablageGpio& cablage, int attente);

// A read-out cut short, in the three below: incomplet when a terminal shows part of the listing.

// A port request failed mid-read-out; the card was switched off.
void DireAccesEchoue(const char* requete, const char* chemin, int erreur, bool incomplet = false);

// A stop signal switched the card off and let go of the port (not of the GPIO lines); the
// read-out does not go on.
void DireInterruption(int sig, bool incomplet = false, bool gpio = false);

// The data register read back lu instead of ecrit: nothing there, or a port not in SPP mode.
void DireRelectureFausse(int base, const char* chemin, unsigned char ecrit, unsigned char lu,
                         bool incomplet = false);

// The output lines of the chip at chemin read back lu (a byte, as OctetDeLignes gives it)
// where ecrit was set.
void DireLignesFausses(const char* chemin, unsigned char ecrit, unsigned char lu, bool incomplet = false);

// -v: the means used, why the device was not, and the read-back check's count.
void DireMoyen(int base, const char* chemin, int numero);
void DireMoyenGpio(const PuceGpio& puce, const CablageGpio& cablage);
void DireRepli(const char* chemin, int erreur, int base);
void DireRelectures(int nombre, bool gpio = false);

// The wiring as LINES gives it, each line's name after its offset: "vcc=17 (GPIO17), clk=...".
// Allocated (free), nullptr without memory.
char* TexteCablage(const CablageGpio& cablage);
