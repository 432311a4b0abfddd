// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/verrou.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Read-only is enough for flock, so a file another user made serves as well; never blocking
// (a FIFO put in its place) and never following a link planted in the shared directory.
constexpr int OUVERTURE = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

static int Ouvrir(const char* chemin)
{
    // As it stands first: a sticky directory refuses O_CREAT on another user's file
    // (fs.protected_regular).
    int fd = open(chemin, OUVERTURE);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = open(chemin, OUVERTURE | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return errno == EEXIST ? open(chemin, OUVERTURE) : -1; // made by another meanwhile
    // Whatever the umask: every user must be able to open it to lock it.
    if (fchmod(fd, 0644) != 0) {
        int erreur = errno;
        close(fd);
        errno = erreur;
        return -1;
    }
    return fd;
}

int Verrouiller(int base, char* chemin, int taille)
{
    // Another directory only for a program run without raised privileges (for the tests'
    // simulated ports, each its own).
    const char* dossier = secure_getenv("EUROCHIP_LOCK_DIR");
    snprintf(chemin, taille, "%s/eurochip-0x%x.lock", dossier && *dossier ? dossier : "/run/lock", base);
    int fd = Ouvrir(chemin);
    if (fd < 0)
        return errno == ELOOP ? VERROU_AUTRE : -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return VERROU_AUTRE;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    int erreur = errno;
    close(fd);
    errno = erreur;
    return erreur == EWOULDBLOCK ? VERROU_TENU : -1;
}
