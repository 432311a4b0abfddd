// SPDX-License-Identifier: GPL-2.0-or-later
// The read-out's result for a script (--format hex or json): the digits the listing would show,
// and each read's digits, gathered as they come and written at the end instead.
#pragma once

#include <string>

// A character of the listing: its digits are kept, the heading and separators dropped.
void GarderCaractere(char c);

// One read's 128 digits, when there are several: the bits they disagree on are unstable.
void NoterLecture(const char* chiffres);

// What standard output gets in the chosen format, once the read-out is over, or once the
// read-back check has ended it (sansPort): no bits then.
std::string Resultat(bool sansPort);
