#include "linux/refus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void MessageRefus(char* message, size_t taille, int port, int erreur, bool privilegie)
{
    const char* raison = strerror(erreur);
    if (erreur == EPERM && !privilegie)
        snprintf(message, taille,
                 "eurochip : accès au port 0x%x refusé (%s) : lancez eurochip en root ou donnez-lui "
                 "la capacité CAP_SYS_RAWIO (setcap cap_sys_rawio+ep eurochip)\n",
                 port, raison);
    else if (erreur == EPERM)
        snprintf(message, taille,
                 "eurochip : le noyau refuse l'accès au port 0x%x malgré la capacité CAP_SYS_RAWIO "
                 "(%s) : il est verrouillé (lockdown, souvent imposé par Secure Boot) ; désactivez "
                 "Secure Boot ou le verrouillage du noyau pour lire la carte\n",
                 port, raison);
    else if (erreur == ENOSYS)
        snprintf(message, taille,
                 "eurochip : ce noyau ne donne pas accès aux ports d'E/S, port 0x%x (%s) : il a été "
                 "construit sans la prise en charge d'ioperm (CONFIG_X86_IOPL_IOPERM)\n",
                 port, raison);
    else
        snprintf(message, taille, "eurochip : accès au port 0x%x impossible (%s)\n", port, raison);
}
