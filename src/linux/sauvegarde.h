// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A read-out saved earlier, for --compare: the listing (LF or CR LF line ends, as eurochip and
// EUROCHIP.COM write it), the hex dump (--format hex) or the JSON object (--format json, its
// "bits", else its "hex"). Exactly 128 bits.

// Reads the file at chemin into garde (128 digits '0' and '1'). False with *raison, a text
// in the user's language, when it cannot be read or holds no such read-out.
bool LireSauvegarde(const char* chemin, char* garde, const char** raison);

// The same on the file's text alone.
bool LireTexteSauvegarde(const char* texte, unsigned long taille, char* garde, const char** raison);
