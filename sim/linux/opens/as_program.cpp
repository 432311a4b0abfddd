// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/opens/as_program.h"

#include "linux/wall/capabilities.h"
#include "linux/wall/wall.h"

#include <cerrno>
#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

// The simulator's own, taken back after each open.
struct Own {
    bool root = geteuid() == 0;
    gid_t gid = getegid();
    std::vector<gid_t> groups;
    bool no_groups = false; // none, for certain: nothing to take away and give back
    Capabilities caps;
    bool any_effective = false;
};

const Own& own()
{
    static const Own saved = [] {
        Own o;
        const int count = getgroups(0, nullptr);
        o.no_groups = count == 0;
        o.groups.resize(count > 0 ? size_t(count) : 0);
        if (count > 0 && getgroups(count, o.groups.data()) != count)
            o.groups.clear();
        if (get_capabilities(o.caps))
            o.any_effective = o.caps.data[0].effective || o.caps.data[1].effective;
        return o;
    }();
    return saved;
}

} // namespace

AsProgram::AsProgram()
{
    const Own& o = own();
    nobody_ = o.root && program_is_nobody();
    if (!nobody_ && !o.any_effective) {
        // The program's ids and groups are the simulator's, and it holds no capability.
        taken_ = true;
        return;
    }
    changed_ = true;
    Capabilities none = o.caps;
    none.data[0].effective = none.data[1].effective = 0;
    if (!nobody_) { // root's program in a chroot is root, without capabilities
        taken_ = set_capabilities(none);
        return;
    }
    // Root: the file system's ids nobody's, as the program's are outside; the effective uid
    // stays root's, owner of the program's user namespace, whose processes' magic links in
    // /proc (fd, cwd, root) the kernel then lets the simulator follow. What it checks by that
    // uid (a write of /proc/sys) it checks again as the writer, the program, writes.
    taken_ = (o.no_groups || syscall(SYS_setgroups, 0, nullptr) == 0) && (syscall(SYS_setfsgid, kRootsProgramId), true) &&
             (syscall(SYS_setfsuid, kRootsProgramId), true) && set_capabilities(none);
    taken_ = taken_ && syscall(SYS_setfsuid, -1) == long(kRootsProgramId) && syscall(SYS_setfsgid, -1) == long(kRootsProgramId);
}

AsProgram::~AsProgram()
{
    if (!changed_)
        return;
    const int error = errno;
    const Own& o = own();
    Capabilities caps = o.caps;
    set_capabilities(caps);
    if (nobody_) {
        syscall(SYS_setfsuid, 0);
        syscall(SYS_setfsgid, o.gid);
        if (!o.no_groups)
            (void)!syscall(SYS_setgroups, o.groups.size(), o.groups.data());
    }
    errno = error;
}

} // namespace sim
