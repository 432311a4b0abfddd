// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/wall/child.h"

#include "linux/filter/seccomp_filter.h"
#include "linux/wall/capabilities.h"
#include "linux/wall/failure.h"
#include "linux/wall/wall.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sim {

namespace {

// Not sanitized: the program's process ends here too, on a stack the sanitizer does not know.
[[noreturn]] __attribute__((no_sanitize("address"))) void give_up(int report_fd, ChildFailure::Stage stage, int error)
{
    ChildFailure failure{stage, error};
    (void)!write(report_fd, &failure, sizeof failure);
    _exit(stage == ChildFailure::Exec && error == ENOENT ? kExitNotFound : kExitCannotRun);
}

// No capability at all, in any set, and none to be had by exec: a program run as root can
// then neither reach real ports nor attach to its tracer, which holds some. Returns 0 or an
// errno value.
int drop_all_capabilities()
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    Capabilities caps;
    if (!get_capabilities(caps))
        return errno;
    // Lowering the bounding set needs CAP_SETPCAP; without it no-new-privs alone keeps exec
    // from granting anything.
    const bool bounded = effective(caps, CAP_SETPCAP);
    if (bounded)
        for (int cap = 0; cap <= CAP_LAST_CAP || prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; cap++)
            if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL)
                return errno;
    // While it may: root's program never root outside.
    if (const int error = nobody_outside())
        return error;
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return errno;
    Capabilities empty;
    if (!set_capabilities(empty))
        return errno;

    // Check rather than trust.
    Capabilities now;
    if (!get_capabilities(now) || !none(now))
        return EPERM;
    if (bounded)
        for (int cap = 0; cap <= CAP_LAST_CAP; cap++)
            if (prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1)
                return EPERM;
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1)
        return EPERM;
    return 0;
}

// The file to run, as execvp would take it, but a directory of PATH that cannot be searched
// does not turn "not found" into "cannot run", and a file that is not a program is not handed
// to the shell. Empty when there is none.
std::string find_program(const char* name)
{
    if (strchr(name, '/'))
        return name;
    const char* path = getenv("PATH");
    if (!path)
        path = "/usr/local/bin:/usr/bin:/bin";
    std::string candidate;
    for (const char* dir = path;;) {
        const char* end = strchrnul(dir, ':');
        candidate.assign(dir, end);
        if (candidate.empty())
            candidate = '.'; // an empty entry is the current directory
        candidate += '/';
        candidate += name;
        if (access(candidate.c_str(), F_OK) == 0)
            return candidate;
        if (!*end)
            break;
        dir = end + 1;
    }
    return std::string();
}

// What the program's process needs, all of it made before it starts: it runs in its init's
// memory until its exec, where it allocates nothing.
struct Start {
    char** argv;
    std::string file; // empty: not found
    int report_fd;
    int channel;
    NamedProgram named;
};

// The program's process: from the init's clone to the program's exec, on a stack of its own
// in the init's memory. Not sanitized: where it ends the sanitizer would take it for the init's
// thread and warn of a stack it does not know.
__attribute__((no_sanitize("address"))) int start_program(void* context)
{
    const Start& start = *static_cast<const Start*>(context);
    ChildFailure failure{ChildFailure::Privileges, drop_all_capabilities()};
    if (!failure.error)
        failure = ChildFailure{ChildFailure::Filter, load_filter(start.channel)};
    if (!failure.error) {
        failure.stage = ChildFailure::Exec;
        if (start.file.empty()) {
            failure.error = ENOENT;
        } else {
            execve(start.file.c_str(), start.argv, environ);
            // Out of the program's reach (a folder only root may enter): the very file root named,
            // as the simulator found it; or none there at all.
            if (errno == EACCES && start.named.file >= 0)
                syscall(SYS_execveat, start.named.file, "", start.argv, environ, AT_EMPTY_PATH);
            else if (errno == EACCES && start.named.absent)
                errno = ENOENT;
            failure.error = errno;
            // A file with capabilities of its own (setcap) that the empty bounding set cannot give.
            char by_fd[32];
            snprintf(by_fd, sizeof by_fd, "/proc/self/fd/%d", start.named.file);
            const char* file = start.named.file >= 0 ? by_fd : start.file.c_str();
            if (failure.error == EPERM && getxattr(file, "security.capability", nullptr, 0) > 0)
                failure.stage = ChildFailure::FileCapabilities;
        }
    }
    give_up(start.report_fd, failure.stage, failure.error);
}

} // namespace

void run_child(const Options& options, int report_fd, int channel, NamedProgram named)
{
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        give_up(report_fd, ChildFailure::Trace, errno);
    // The tracer sets its options here, before the filter can send it anything.
    raise(SIGSTOP);
    raise_wall(report_fd, options.gpio && !options.no_device);
    // PATH is searched behind the wall, as the program would search it.
    Start start{options.program, find_program(options.program[0]), report_fd, channel, named};
    stay_init(report_fd, start_program, &start);
}

} // namespace sim
