// The seam between the read-out and the machine it runs on. One implementation is linked per
// target (Linux, MS-DOS, the tests' fakes); the read-out touches the port and standard output
// only through these functions.
#pragma once

// Obtains byte access to the data register (port) and the status register (port + 1).
// On refusal it says why on standard error, touches no port and returns false.
bool OuvrirPort(int port);

// One byte-wide write or read of an I/O port, nothing more.
void EcrirePort(int port, unsigned char valeur);
unsigned char LirePort(int port);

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
