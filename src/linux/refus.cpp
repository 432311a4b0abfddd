// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/refus.h"

#include "linux/langue.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The device's failure, without prefix or line end; freed by the caller.
static char* RaisonPeripherique(const Refus& r)
{
    const char* raison = strerror(r.erreurPeripherique);
    const char* format = _("cannot open %s (%s)");
    if (r.erreurPeripherique == EACCES || r.erreurPeripherique == EPERM)
        format = _("opening %s refused (%s): add yourself to the group lp (sudo adduser $USER lp), then log "
                   "in again");
    else if (r.erreurPeripherique == ENOENT || r.erreurPeripherique == ENXIO || r.erreurPeripherique == ENODEV)
        format = _("cannot open %s (%s): load the parallel port's drivers (sudo modprobe parport_pc ppdev)");
    char* texte = nullptr;
    return asprintf(&texte, format, r.peripherique, raison) < 0 ? nullptr : texte;
}

// The GPIO chip's failure, without prefix or line end; freed by the caller.
static char* RaisonPuce(const Refus& r)
{
    const char* raison = strerror(r.erreurPuce);
    char* texte = nullptr;
    int n;
    if (r.pasUnePuce)
        n = asprintf(&texte, _("%s is not a GPIO chip (%s): give a chip's node (/dev/gpiochipN), its name or its label"),
                     r.puce, raison);
    else if (r.erreurPuce == ENOENT)
        n = asprintf(&texte,
                     _("there is no GPIO chip %s (%s): give its node (/dev/gpiochip0), its name (gpiochip0) or its "
                       "label; eurochip --list-ports lists the chips"),
                     r.puce, raison);
    else if ((r.erreurPuce == EACCES || r.erreurPuce == EPERM) && r.groupe)
        n = asprintf(&texte,
                     _("opening %s refused (%s): add yourself to the group %s (sudo adduser $USER %s), then log in "
                       "again"),
                     r.puce, raison, r.groupe, r.groupe);
    else if (r.erreurPuce == EACCES || r.erreurPuce == EPERM)
        n = asprintf(&texte,
                     _("opening %s refused (%s): only root may open it here; have the GPIO chips given to a group "
                       "(see man eurochip) and join it, or run eurochip as root"),
                     r.puce, raison);
    else
        n = asprintf(&texte, _("cannot open %s (%s)"), r.puce, raison);
    return n < 0 ? nullptr : texte;
}

// Where this program is, for the setcap line: the installed path, whatever the prefix.
static const char* Programme(char (&chemin)[PATH_MAX])
{
    ssize_t n = readlink("/proc/self/exe", chemin, sizeof chemin - 1);
    if (n <= 0)
        return "/usr/bin/eurochip";
    chemin[n] = '\0';
    return chemin;
}

// Direct access's failure, without prefix or line end; freed by the caller. seul: no device was
// tried (--port), so under lockdown the way out is the device.
static char* RaisonDirecte(const Refus& r, bool seul)
{
    const char* raison = strerror(r.erreurDirecte);
    char* texte = nullptr;
    int n;
    if (r.erreurDirecte == EPERM && !r.privilegie) {
        char chemin[PATH_MAX];
        n = asprintf(&texte,
                     _("access to port 0x%x refused (%s): go through the port's device instead "
                       "(/dev/parport0, as a member of the group lp); only on a machine without ppdev, run "
                       "eurochip as root or give it the capability CAP_SYS_RAWIO (sudo setcap "
                       "cap_sys_rawio+ep %s)"),
                     r.port, raison, Programme(chemin));
    } else if (r.erreurDirecte == EPERM && seul)
        n = asprintf(&texte,
                     _("the kernel refuses access to port 0x%x despite the capability CAP_SYS_RAWIO (%s): it "
                       "is locked down (lockdown, often imposed by Secure Boot); run eurochip without "
                       "--port: it then goes through the port's device (/dev/parport0, or --device "
                       "/dev/parportN), which the lockdown does not forbid"),
                     r.port, raison);
    else if (r.erreurDirecte == EPERM)
        n = asprintf(&texte,
                     _("the kernel refuses access to port 0x%x despite the capability CAP_SYS_RAWIO (%s): it "
                       "is locked down (lockdown, often imposed by Secure Boot); turn off Secure Boot or the "
                       "kernel's lockdown to read the card"),
                     r.port, raison);
    else if (r.erreurDirecte == ENOSYS)
        n = asprintf(&texte,
                     _("this kernel gives no access to I/O ports, port 0x%x (%s): it was built without "
                       "support for ioperm (CONFIG_X86_IOPL_IOPERM)"),
                     r.port, raison);
    else
        n = asprintf(&texte, _("cannot access port 0x%x (%s)"), r.port, raison);
    return n < 0 ? nullptr : texte;
}

char* MessageRefus(const Refus& refus)
{
    if (refus.puce) {
        char* puce = RaisonPuce(refus);
        char* message = nullptr;
        const int n = asprintf(&message, _("eurochip: %s\n"), puce ? puce : "");
        free(puce);
        return n < 0 ? nullptr : message;
    }
    char* peripherique = refus.peripherique ? RaisonPeripherique(refus) : nullptr;
    char* direct = refus.port ? RaisonDirecte(refus, !refus.peripherique) : nullptr;
    char* message = nullptr;
    int n;
    if (refus.peripherique && refus.port)
        n = asprintf(&message,
                     _("eurochip: the parallel port cannot be reached, neither through %s nor by direct "
                       "access:\n"
                       "  %s\n"
                       "  %s\n"),
                     refus.peripherique, peripherique ? peripherique : "", direct ? direct : "");
    else
    {
        const char* seule = refus.peripherique ? peripherique : direct;
        n = asprintf(&message, _("eurochip: %s\n"), seule ? seule : "");
    }
    free(peripherique);
    free(direct);
    return n < 0 ? nullptr : message;
}
