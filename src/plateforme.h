// The seam between the read-out and the machine it runs on. One implementation is linked per
// target (Linux, MS-DOS, the tests' fakes); the read-out touches the port and standard output
// only through these functions.
#pragma once

// Reads the command line before anything is touched. Returns -1 when the read-out is to go
// ahead on *port (which the line may change); otherwise the exit status, the help, the
// version or the usage error already written.
int LireOptions(int argc, char* argv[], int* port);

// Obtains byte access to the data register (port) and the status register (port + 1).
// On refusal it says why on standard error, touches no port and returns false.
bool OuvrirPort(int port);

// One byte-wide write or read of the data register (port) or the status register (port + 1),
// nothing more.
void EcrirePort(int port, unsigned char valeur);
unsigned char LirePort(int port);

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
