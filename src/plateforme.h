// SPDX-License-Identifier: GPL-2.0-or-later
// The seam between the read-out and the machine it runs on. One implementation is linked per
// target (Linux, MS-DOS, the tests' fakes); the read-out touches the port and standard output
// only through these functions.
#pragma once

// Reads the command line before anything is touched. Returns -1 when the read-out is to go
// ahead on *port (which the line may change), *lectures times (1 unless the line asks for
// more, at most LECTURES_MAX); otherwise the exit status, the help, the version or the usage
// error already written.
int LireOptions(int argc, char* argv[], int* port, int* lectures);
// Each build says how many reads it can hold: one on MS-DOS, where the image must stay small.
constexpr int LECTURES_MAX = EUROCHIP_LECTURES_MAX;

// Obtains byte access to the data register (port) and the status register (port + 1).
// On refusal it says why on standard error, touches no port and returns false.
bool OuvrirPort(int port);

// One byte-wide write or read of the data register (port) or the status register (port + 1),
// nothing more. An access that cannot be made ends the program: card off, port let go, the
// reason on standard error, status 1.
void EcrireOctet(int port, unsigned char valeur);
unsigned char LireOctet(int port);

// The data register read back lu where ecrit was written last: switches the card off, lets
// go of the port, says so with the likely causes and ends the program with status 3.
[[noreturn]] void RelectureFausse(int port, unsigned char ecrit, unsigned char lu);

// Lets go of the port once the card is off.
void FermerPort();

// From here on a break or a termination request switches the card off (one write of 0x00 to
// the data register) before the program ends.
void ProtegerCarte(int port);

// Standard output as a text stream: unbuffered on a character device, gathered into a buffer
// and written at the end otherwise.
void OuvrirSortie();
void EcrireCaractere(char c);

// Writes out what is left in the buffer. Returns false, having said so on standard error, when
// any part of the listing failed to reach the output.
bool FermerSortie();

// Before each read, the card off: read number lecture (from 0) of lectures begins; lecture
// is lectures once they are all done.
void DireAvancement(int lecture, int lectures);

// On standard error, once the card is off: that every bit read was chiffre, so that no card
// answered; with -v, read number lecture (from 0) of lectures as it came; bit n (from 0),
// which uns of the lectures reads gave as 1.
void DireCarteMuette(char chiffre);

// The read-out saved earlier that the card is to be compared with (128 digits), nullptr when
// none was given.
const char* Reference();
// On standard error, after the listing: bit n (from 0), stable in every read, lu where the saved
// read-out has the other digit; then how many did so (instables: the bits left out, unstable).
void DireBitDifferent(int n, char lu);
void DireComparaison(int differents, int instables);
void DireLecture(int lecture, int lectures, const char* chiffres);
void DireBitInstable(int n, int uns, int lectures);
