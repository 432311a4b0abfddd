// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/privileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// The kernel's capget and capset themselves: the reader needs no library beyond the C library.
namespace {

struct Capacites {
    __user_cap_header_struct entete{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct donnees[_LINUX_CAPABILITY_U32S_3] = {};
};

} // namespace

bool PossedeAccesPorts()
{
    Capacites caps;
    if (syscall(SYS_capget, &caps.entete, caps.donnees) != 0)
        return false;
    return (caps.donnees[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

bool AbandonnerPrivileges()
{
    // Group first: once the user id is the real one, the group can no longer be changed.
    gid_t groupe = getgid();
    uid_t utilisateur = getuid();
    if (setresgid(groupe, groupe, groupe) != 0 || setresuid(utilisateur, utilisateur, utilisateur) != 0)
        return false;
    // Every set empty (the ambient set goes with the permitted one).
    Capacites aucune;
    return syscall(SYS_capset, &aucune.entete, aucune.donnees) == 0;
}
