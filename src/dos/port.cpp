// Port access on MS-DOS: real mode lets the program use IN and OUT directly, with no request.
#include "plateforme.h"

bool OuvrirPort(int)
{
    return true;
}

void EcrirePort(int port, unsigned char valeur)
{
    asm volatile("outb %0, %w1" : : "a"(valeur), "Nd"(port));
}

unsigned char LirePort(int port)
{
    unsigned char valeur;
    asm volatile("inb %w1, %0" : "=a"(valeur) : "Nd"(port));
    return valeur;
}

void FermerPort() {}
