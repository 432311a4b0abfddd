// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/child.h"
#include "linux/wall.h"
#include "linux/seccomp_filter.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <linux/capability.h>
#include <string>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sim {

namespace {

[[noreturn]] void give_up(int report_fd, ChildFailure::Stage stage, int error)
{
    ChildFailure failure{stage, error};
    (void)!write(report_fd, &failure, sizeof failure);
    _exit(stage == ChildFailure::Exec && error == ENOENT ? kExitNotFound : kExitCannotRun);
}

// A set of capabilities, freed by its owner.
using Caps = std::unique_ptr<std::remove_pointer_t<cap_t>, int (*)(void*)>;

Caps owned(cap_t caps)
{
    return Caps(caps, cap_free);
}

bool holds(cap_value_t cap, cap_flag_t set)
{
    const Caps caps = owned(cap_get_proc());
    cap_flag_value_t value = CAP_CLEAR;
    if (caps)
        cap_get_flag(caps.get(), cap, set, &value);
    return value == CAP_SET;
}

// No capability at all, in any set, and none to be had by exec: a program run as root can
// then neither reach real ports nor attach to its tracer, which holds some. Returns 0 or an
// errno value.
int drop_all_capabilities()
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    // Lowering the bounding set needs CAP_SETPCAP; without it no-new-privs alone keeps exec
    // from granting anything.
    const bool bounded = holds(CAP_SETPCAP, CAP_EFFECTIVE);
    if (bounded)
        for (int cap = 0; cap <= CAP_LAST_CAP || prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; cap++)
            if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL)
                return errno;
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return errno;
    const Caps none = owned(cap_init());
    if (!none)
        return errno;
    if (cap_set_proc(none.get()) != 0)
        return errno;

    // Check rather than trust.
    const Caps now = owned(cap_get_proc());
    if (!now || cap_compare(now.get(), none.get()) != 0)
        return EPERM;
    if (bounded)
        for (int cap = 0; cap <= CAP_LAST_CAP; cap++)
            if (prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1)
                return EPERM;
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1)
        return EPERM;
    return 0;
}

// Like execvp, but a directory of PATH that cannot be searched does not turn "not found" into
// "cannot run", and a file that is not a program is not handed to the shell. *tried: the file
// it could not run.
void exec_program(char** program, std::string* tried)
{
    const char* name = program[0];
    if (strchr(name, '/')) {
        *tried = name;
        execve(name, program, environ);
        return;
    }
    const char* path = getenv("PATH");
    if (!path)
        path = "/usr/local/bin:/usr/bin:/bin";
    std::string& candidate = *tried;
    for (const char* dir = path;; ) {
        const char* end = strchrnul(dir, ':');
        candidate.assign(dir, end);
        if (candidate.empty())
            candidate = '.'; // an empty entry is the current directory
        candidate += '/';
        candidate += name;
        if (access(candidate.c_str(), F_OK) == 0) {
            execve(candidate.c_str(), program, environ);
            return;
        }
        if (!*end)
            break;
        dir = end + 1;
    }
    errno = ENOENT;
}

} // namespace

int drop_own_raw_io()
{
    if (holds(CAP_SETPCAP, CAP_EFFECTIVE) && prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0)
        return errno;
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_RAWIO, 0, 0) != 0 && errno != EINVAL)
        return errno;
    const Caps caps = owned(cap_get_proc());
    if (!caps)
        return errno;
    const cap_value_t raw_io[] = {CAP_SYS_RAWIO};
    for (cap_flag_t set : {CAP_EFFECTIVE, CAP_PERMITTED, CAP_INHERITABLE})
        if (cap_set_flag(caps.get(), set, 1, raw_io, CAP_CLEAR) != 0)
            return errno;
    if (cap_set_proc(caps.get()) != 0)
        return errno;
    if (holds(CAP_SYS_RAWIO, CAP_EFFECTIVE) || holds(CAP_SYS_RAWIO, CAP_PERMITTED))
        return EPERM;
    return 0;
}

void run_child(const Options& options, int report_fd, int channel)
{
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        give_up(report_fd, ChildFailure::Trace, errno);
    // The tracer sets its options here, before the filter can send it anything.
    raise(SIGSTOP);
    raise_wall(report_fd, channel);
    if (int error = drop_all_capabilities())
        give_up(report_fd, ChildFailure::Privileges, error);
    if (int error = load_filter(channel))
        give_up(report_fd, ChildFailure::Filter, error);
    std::string tried;
    exec_program(options.program, &tried);
    const int error = errno;
    // A file with capabilities of its own (setcap) that the empty bounding set cannot give.
    if (error == EPERM && getxattr(tried.c_str(), "security.capability", nullptr, 0) > 0)
        give_up(report_fd, ChildFailure::FileCapabilities, error);
    give_up(report_fd, ChildFailure::Exec, error);
}

} // namespace sim
