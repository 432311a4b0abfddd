#include "linux/peripherique.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

int ReserverPeripherique(const char* chemin, bool* reservation)
{
    *reservation = false;
    int fd = open(chemin, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // PPCLAIM also puts back the kernel's saved control register (direction: output); the
    // program itself never writes it.
    if (ioctl(fd, PPCLAIM) != 0) {
        int erreur = errno;
        close(fd);
        errno = erreur;
        *reservation = true;
        return -1;
    }
    return fd;
}

void LibererPeripherique(int fd)
{
    ioctl(fd, PPRELEASE);
    close(fd);
}

void EcrireDonnees(int fd, unsigned char valeur)
{
    ioctl(fd, PPWDATA, &valeur);
}

// Read from the port every time: the read-back is what the register holds, not what was last
// asked of it.
unsigned char LireDonnees(int fd)
{
    unsigned char valeur = 0xFF; // as a port with nothing behind it, should the call fail
    ioctl(fd, PPRDATA, &valeur);
    return valeur;
}

unsigned char LireStatut(int fd)
{
    unsigned char valeur = 0xFF;
    ioctl(fd, PPRSTATUS, &valeur);
    return valeur;
}
