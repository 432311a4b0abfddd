#pragma once

// How the port is reached, as the command line asked.
enum class Moyen {
    Defaut,       // the device, else direct access to the port
    Peripherique, // --device: that device only
    Direct,       // --port: direct access only
};

struct Choix {
    Moyen moyen = Moyen::Defaut;
    const char* peripherique = "/dev/parport0";
};

// Set by LireOptions, read by OuvrirPort.
extern Choix choix;

// A port base as given to --port: hexadecimal with 0x, or decimal; 1 to 0xFFFE, so that the
// status register at base + 1 is a port too.
bool LireAdresse(const char* texte, int* port);
