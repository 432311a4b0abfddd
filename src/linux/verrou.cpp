// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/verrou.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int Verrouiller(int base)
{
    // Another directory only for a program run without raised privileges (for the tests'
    // simulated ports, each its own).
    const char* dossier = secure_getenv("EUROCHIP_LOCK_DIR");
    char chemin[4096];
    snprintf(chemin, sizeof chemin, "%s/eurochip-0x%x.lock", dossier && *dossier ? dossier : "/run/lock", base);
    // Read-only is enough for flock, so a file another user created still serves; a link
    // planted in the shared directory is not followed.
    int fd = open(chemin, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    int erreur = errno;
    close(fd);
    errno = erreur;
    return erreur == EWOULDBLOCK ? VERROU_TENU : -1;
}
