// SPDX-License-Identifier: GPL-2.0-or-later
// The read-out's result for a script (--format hex or json): the digits the listing would show,
// and each read's digits, gathered as they come and written at the end instead.
#pragma once

#include "linux/acces/cablage.h"

#include <string>

// What a script finds in "format" and "version": the version goes up only when a member is
// removed or changes its meaning; members may be added within a version.
constexpr const char FORMAT_RESULTAT[] = "eurochip-result";
// 2: "reads" counts the reads made, not those asked for, and "compared" and "different" are
// only there where a card was compared.
constexpr int VERSION_RESULTAT = 2;

// A character of the listing: its digits are kept, the heading and separators dropped.
void GarderCaractere(char c);

// One read's 128 digits, when there are several: the bits they disagree on are unstable.
void NoterLecture(const char* chiffres);

// How many reads have begun: the object's "reads", one cut short included.
void NoterLectures(int commencees);

// The means of access had, for "means": the device at chemin, direct access at base, the lines
// of the GPIO chip at chemin. None until one is had.
void NoterPeripherique(const char* chemin);
void NoterDirect(int base);
void NoterGpio(const char* chemin, const CablageGpio& cablage);

// The last message said on standard error, as it went there, for the error object.
void NoterMessage(const char* texte);

// What standard output gets in the chosen format, once the read-out is over, or once the
// read-back check has ended it (sansPort): no bits then.
std::string Resultat(bool sansPort);

// With --format json, the object of a run that could not read the card (status 1): its cause,
// one word ("refused", "busy", "failed", "interrupted"), and the last message said. Otherwise
// nothing.
std::string ResultatEchec(const char* cause);
