#pragma once

// The kernel's parallel port device (ppdev): the port the kernel found behind a
// /dev/parportN, claimed for this process alone until released.

// Opens the device and claims its port. Returns the descriptor, or -1 with errno set and
// *reservation telling whether the open worked and the claim failed.
int ReserverPeripherique(const char* chemin, bool* reservation);

// Gives the port back to the kernel and closes the device.
void LibererPeripherique(int fd);

// One ioctl each; safe in a signal handler.
void EcrireDonnees(int fd, unsigned char valeur);
unsigned char LireDonnees(int fd);
unsigned char LireStatut(int fd);
