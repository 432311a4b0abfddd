#include "linux/refus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// The device's failure, without prefix or line end.
static void RaisonPeripherique(char* texte, size_t taille, const Refus& r)
{
    const char* etape = "ouverture de";
    const char* raison = strerror(r.erreurPeripherique);
    if (r.erreurPeripherique == EACCES || r.erreurPeripherique == EPERM)
        snprintf(texte, taille,
                 "%s %s refusée (%s) : ajoutez-vous au groupe lp (sudo adduser $USER lp) puis "
                 "reconnectez-vous",
                 etape, r.peripherique, raison);
    else if (r.erreurPeripherique == ENOENT || r.erreurPeripherique == ENXIO || r.erreurPeripherique == ENODEV)
        snprintf(texte, taille,
                 "%s %s impossible (%s) : chargez les pilotes du port parallèle (sudo modprobe "
                 "parport_pc ppdev)",
                 etape, r.peripherique, raison);
    else
        snprintf(texte, taille, "%s %s impossible (%s)", etape, r.peripherique, raison);
}

// Where this program is, for the setcap line: the installed path, whatever the prefix.
static const char* Programme()
{
    static char chemin[256];
    ssize_t n = readlink("/proc/self/exe", chemin, sizeof chemin - 1);
    if (n <= 0)
        return "/usr/bin/eurochip";
    chemin[n] = '\0';
    return chemin;
}

// Direct access's failure, without prefix or line end. seul: no device was tried (--port), so
// under lockdown the way out is the device.
static void RaisonDirecte(char* texte, size_t taille, const Refus& r, bool seul)
{
    const char* raison = strerror(r.erreurDirecte);
    if (r.erreurDirecte == EPERM && !r.privilegie)
        snprintf(texte, taille,
                 "accès au port 0x%x refusé (%s) : passez plutôt par le périphérique du port "
                 "(/dev/parport0, membre du groupe lp) ; sur une machine sans ppdev seulement, "
                 "lancez eurochip en root ou donnez-lui la capacité CAP_SYS_RAWIO (sudo setcap "
                 "cap_sys_rawio+ep %s)",
                 r.port, raison, Programme());
    else if (r.erreurDirecte == EPERM && seul)
        snprintf(texte, taille,
                 "le noyau refuse l'accès au port 0x%x malgré la capacité CAP_SYS_RAWIO (%s) : il "
                 "est verrouillé (lockdown, souvent imposé par Secure Boot) ; lancez eurochip sans "
                 "--port : il passe alors par le périphérique du port (/dev/parport0, ou --device "
                 "/dev/parportN), que le verrouillage n'interdit pas",
                 r.port, raison);
    else if (r.erreurDirecte == EPERM)
        snprintf(texte, taille,
                 "le noyau refuse l'accès au port 0x%x malgré la capacité CAP_SYS_RAWIO (%s) : il "
                 "est verrouillé (lockdown, souvent imposé par Secure Boot) ; désactivez Secure "
                 "Boot ou le verrouillage du noyau pour lire la carte",
                 r.port, raison);
    else if (r.erreurDirecte == ENOSYS)
        snprintf(texte, taille,
                 "ce noyau ne donne pas accès aux ports d'E/S, port 0x%x (%s) : il a été construit "
                 "sans la prise en charge d'ioperm (CONFIG_X86_IOPL_IOPERM)",
                 r.port, raison);
    else
        snprintf(texte, taille, "accès au port 0x%x impossible (%s)", r.port, raison);
}

void MessageRefus(char* message, size_t taille, const Refus& refus)
{
    char peripherique[512] = "", direct[512] = "";
    if (refus.peripherique)
        RaisonPeripherique(peripherique, sizeof peripherique, refus);
    if (refus.port)
        RaisonDirecte(direct, sizeof direct, refus, !refus.peripherique);
    if (refus.peripherique && refus.port)
        snprintf(message, taille,
                 "eurochip : le port parallèle est inaccessible, ni par %s ni en accès direct :\n"
                 "  %s\n"
                 "  %s\n",
                 refus.peripherique, peripherique, direct);
    else
        snprintf(message, taille, "eurochip : %s\n", refus.peripherique ? peripherique : direct);
}
