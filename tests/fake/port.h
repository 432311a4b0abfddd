// SPDX-License-Identifier: GPL-2.0-or-later
// A fake parallel port and card at the platform seam: it records every access in order and
// shows a card's output line on the status register.
#pragma once

#include <string>
#include <vector>

namespace fake {

enum class Kind : unsigned char {
    Write,   // data register written
    ReadBack,  // data register read back
    Status,       // status register read
    Character,  // a character handed to standard output (fake output only)
    Protection, // the break and termination handlers installed (fake output only)
    Received,       // a byte that reached the terminal, seen at a port access
    Size,     // the output file's size, seen at a port access (in port)
    Open,       // OuvrirPort asked for the port (in port)
    Close,  // FermerPort let go of it
    WrongReadBack, // the read-out stopped at a read-back (port: the value written, valeur: read)
};

struct Event {
    Kind kind;
    int port;
    unsigned char value;
    bool operator==(const Event&) const = default;
};

struct Settings {
    bool refuse = false;   // OuvrirPort refuses
    std::string card = "01"; // the card's output line, bit by bit, one bit per status read (wraps)
    unsigned char otherBits = 0x5A; // the seven other status bits, to show they are ignored
    int signal = 0;         // raised right after access number signalApres
    int signalAfter = 0;
    int journalFd = -1;     // every event is also written there, for runs in a child process
    void (*witness)() = nullptr; // called at every port access, before it is recorded
    bool outputSucceeds = true;  // what the fake FermerSortie answers
    // What a read-back of the data register gives, from the register and the accesses so far;
    // unset, the register itself.
    unsigned char (*readBack)(unsigned char data, int accesses) = nullptr;
};

// The end of the program from inside the platform, as _exit would: LancerEurochip returns statut.
struct End {
    int status;
};

extern Settings settings;
extern std::vector<Event> journal;
extern unsigned char data; // the data register
extern int base;              // where the fake port sits: 0x378, or what OuvrirPort was given
extern int accesses;             // port accesses so far

void Reset();
void Record(Event e);

// Of the journal: the port accesses, and the characters handed to standard output.
bool IsAccess(const Event& e);
std::vector<Event> Accesses();
std::string Written();

} // namespace fake

// The program's entry, built under another name for the tests.
int eurochip_main(int argc, char* argv[]);
extern int PortLPT;

// Runs the entry with these words after the program's name, the command line read afresh.
int RunEurochip(std::vector<std::string> arguments = {});
