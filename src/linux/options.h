// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "linux/acces/cablage.h"

// How the port is reached, as the command line asked.
enum class Moyen {
    Defaut,       // the device, else direct access to the port
    Peripherique, // --device: that device only
    Direct,       // --port: direct access only
    Gpio,         // --gpio: the lines of a GPIO chip
};

// What standard output gets: the listing, or the result for a script.
enum class Format {
    Listage, // the listing, as the DOS program writes it
    Hexa,    // 32 hexadecimal digits, the card's first bit the high bit of the first
    Json,    // one JSON object: the bits, the hex, the reads, the unstable bits, the verdict
};

struct Choix {
    Moyen moyen = Moyen::Defaut;
    const char* peripherique = "/dev/parport0";
    long delai = 0;     // --delay: microseconds at least between two writes of the data register
    int attente = 10;   // --wait: seconds at most that a busy port is waited for
    bool bavard = false; // -v: says how the port is reached and what each read gave
    Format format = Format::Listage; // --format
    int lectures = 1;    // --reads, for the result
    const char* comparer = nullptr; // --compare: the saved read-out's file
    char garde[128] = {};           // its 128 digits, once loaded (commande.cpp)
    bool lister = false;            // --list-ports
    char puce[4096] = "";           // --gpio: the chip's path, name or label
    CablageGpio cablage = {};       // and its wiring
};

// Set by AnalyserOptions, read by OuvrirPort.
extern Choix choix;

// Parses the command line into choix, touching nothing: -1 when it asks for a read-out or the
// port list; otherwise the exit status, the help, the version or the usage error written.
int AnalyserOptions(int argc, char* argv[], int* port, int* lectures);

// A usage error: the problem on one line, then where the help is. Returns the exit status, 2.
int ErreurUsage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The usage error for a value its option does not take: the value, the option, and what it
// takes. Returns the exit status, 2.
int ValeurInvalide(const char* valeur, const char* option, const char* attendu);

// A port base as given to --port: hexadecimal with 0x, or decimal; 1 to 0xFFFE, so that the
// status register at base + 1 is a port too.
bool LireAdresse(const char* texte, int* port);

// The name given to --format, spelt out in full.
bool LireFormat(const char* texte, Format* format);

// A decimal count from min to max, nothing else in the text.
bool LireNombre(const char* texte, long min, long max, long* valeur);

// Whether --port may go to base. Anyone may choose any base, but a program run with more
// privileges than its user (setuid, file capabilities) by someone other than root only the
// usual parallel port bases and those of the kernel's ports (noyau, nombre of them): it must
// not become a way to write to any port of the machine.
bool PortPermis(int base, bool eleve, bool root, const int* noyau, int nombre);
