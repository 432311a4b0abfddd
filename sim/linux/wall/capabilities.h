// SPDX-License-Identifier: GPL-2.0-or-later
// The calling thread's capability sets, by the kernel's own calls: no library to load at each
// start, nothing allocated (the program's process uses them between its clone and its exec, in
// memory it shares), and only this thread's credentials changed.
#pragma once

#include <cerrno>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
};

inline bool get_capabilities(Capabilities& caps)
{
    return syscall(SYS_capget, &caps.header, caps.data) == 0;
}

inline bool set_capabilities(Capabilities& caps)
{
    return syscall(SYS_capset, &caps.header, caps.data) == 0;
}

inline bool effective(const Capabilities& caps, int cap)
{
    return (caps.data[cap / 32].effective >> (cap % 32)) & 1;
}

inline bool permitted(const Capabilities& caps, int cap)
{
    return (caps.data[cap / 32].permitted >> (cap % 32)) & 1;
}

// In none of the three sets.
inline void clear(Capabilities& caps, int cap)
{
    const unsigned bit = 1u << (cap % 32);
    caps.data[cap / 32].effective &= ~bit;
    caps.data[cap / 32].permitted &= ~bit;
    caps.data[cap / 32].inheritable &= ~bit;
}

inline bool none(const Capabilities& caps)
{
    for (const __user_cap_data_struct& d : caps.data)
        if (d.effective || d.permitted || d.inheritable)
            return false;
    return true;
}

// This thread's CAP_SYS_RAWIO, given up before the program starts: the simulator never needs
// real ports. Returns 0 or an errno value.
inline int drop_own_raw_io()
{
    Capabilities caps;
    if (!get_capabilities(caps))
        return errno;
    if (effective(caps, CAP_SETPCAP) && prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0)
        return errno;
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_RAWIO, 0, 0) != 0 && errno != EINVAL)
        return errno;
    clear(caps, CAP_SYS_RAWIO);
    if (!set_capabilities(caps))
        return errno;
    Capabilities now;
    if (!get_capabilities(now))
        return errno;
    if (effective(now, CAP_SYS_RAWIO) || permitted(now, CAP_SYS_RAWIO))
        return EPERM;
    return 0;
}

} // namespace sim
