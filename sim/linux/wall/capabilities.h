// SPDX-License-Identifier: GPL-2.0-or-later
// The calling thread's capability sets, by the kernel's own calls: no library to load at each
// start, nothing allocated (the program's process uses them between its clone and its exec, in
// memory it shares), and only this thread's credentials changed.
#pragma once

#include <linux/capability.h>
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

} // namespace sim
