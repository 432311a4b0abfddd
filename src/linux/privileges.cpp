#include "linux/privileges.h"

#include <sys/capability.h>
#include <unistd.h>

bool PossedeAccesPorts()
{
    cap_t caps = cap_get_proc();
    if (!caps)
        return false;
    cap_flag_value_t valeur = CAP_CLEAR;
    cap_get_flag(caps, CAP_SYS_RAWIO, CAP_EFFECTIVE, &valeur);
    cap_free(caps);
    return valeur == CAP_SET;
}

bool AbandonnerPrivileges()
{
    // Group first: once the user id is the real one, the group can no longer be changed.
    gid_t groupe = getgid();
    uid_t utilisateur = getuid();
    if (setresgid(groupe, groupe, groupe) != 0 || setresuid(utilisateur, utilisateur, utilisateur) != 0)
        return false;
    cap_t aucune = cap_init();
    if (!aucune)
        return false;
    bool ok = cap_set_proc(aucune) == 0;
    cap_free(aucune);
    return ok;
}
