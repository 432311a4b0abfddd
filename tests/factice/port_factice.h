// A fake parallel port and card at the platform seam: it records every access in order and
// shows a card's output line on the status register.
#pragma once

#include <string>
#include <vector>

namespace factice {

enum class Genre : unsigned char {
    Ecriture,   // data register written
    Relecture,  // data register read back
    Statut,     // status register read
    Caractere,  // a character handed to standard output (fake output only)
    Protection, // the break and termination handlers installed (fake output only)
    Recu,       // a byte that reached the terminal, seen at a port access
    Taille,     // the output file's size, seen at a port access (in port)
    Ouverture,  // OuvrirPort asked for the port (in port)
    Fermeture,  // FermerPort let go of it
    RelectureFausse, // the read-out stopped at a read-back (port: the value written, valeur: read)
};

struct Evenement {
    Genre genre;
    int port;
    unsigned char valeur;
    bool operator==(const Evenement&) const = default;
};

struct Reglage {
    bool refuser = false;   // OuvrirPort refuses
    std::string carte = "01"; // the card's output line, bit by bit, one bit per status read (wraps)
    unsigned char autresBits = 0x5A; // the seven other status bits, to show they are ignored
    int signal = 0;         // raised right after access number signalApres
    int signalApres = 0;
    int fdJournal = -1;     // every event is also written there, for runs in a child process
    void (*temoin)() = nullptr; // called at every port access, before it is recorded
    bool sortieReussie = true;  // what the fake FermerSortie answers
    // What a read-back of the data register gives, from the register and the accesses so far;
    // unset, the register itself.
    unsigned char (*relecture)(unsigned char donnees, int acces) = nullptr;
};

// The end of the program from inside the platform, as _exit would: LancerEurochip returns statut.
struct Fin {
    int statut;
};

extern Reglage reglage;
extern std::vector<Evenement> journal;
extern unsigned char donnees; // the data register
extern int base;              // where the fake port sits: 0x378, or what OuvrirPort was given
extern int acces;             // port accesses so far

void Reinitialiser();
void Noter(Evenement e);

} // namespace factice

// The program's entry, built under another name for the tests.
int eurochip_main(int argc, char* argv[]);
extern int PortLPT;

// Runs the entry with these words after the program's name, the command line read afresh.
int LancerEurochip(std::vector<std::string> arguments = {});
