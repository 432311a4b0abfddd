// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A read-out saved earlier, for --compare: the listing (LF or CR LF line ends, as eurochip and
// EUROCHIP.COM write it), the hex dump (--format hex) or the JSON object (--format json, its
// "bits", else its "hex"). Exactly 128 bits.

// What LireSauvegarde made of the file.
enum class Sauvegarde {
    Lue,       // garde holds its 128 digits
    Illisible, // it could not be opened or read: *raison says so, naming it
    Refusee,   // it holds no such read-out: *raison says why
};

// Reads the file at chemin into garde (128 digits '0' and '1'); *raison, a text in the user's
// language, where it is not Lue.
Sauvegarde LireSauvegarde(const char* chemin, char* garde, const char** raison);

// The same on the file's text alone.
bool LireTexteSauvegarde(const char* texte, unsigned long taille, char* garde, const char** raison);
