// Port access on Linux: the kernel's I/O permission bitmap for the two registers in use, then
// the C library's byte IN/OUT.
#include "plateforme.h"

#include "linux/privileges.h"
#include "linux/refus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/io.h>

bool OuvrirPort(int port)
{
    // Data and status registers only; the control register at port + 2 is never touched.
    if (ioperm(port, 2, 1) != 0) {
        int erreur = errno;
        char message[512];
        MessageRefus(message, sizeof message, port, erreur, PossedeAccesPorts());
        fputs(message, stderr);
        return false;
    }
    if (!AbandonnerPrivileges()) {
        fprintf(stderr, "eurochip : impossible d'abandonner les privilèges (%s)\n", strerror(errno));
        return false;
    }
    return true;
}

void EcrirePort(int port, unsigned char valeur)
{
    outb(valeur, port);
}

unsigned char LirePort(int port)
{
    return inb(port);
}
