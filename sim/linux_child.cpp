#include "linux_child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <initializer_list>
#include <linux/capability.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <unistd.h>

namespace sim {

namespace {

[[noreturn]] void give_up(int report_fd, ChildFailure::Stage stage, int error)
{
    ChildFailure failure{stage, error};
    (void)!write(report_fd, &failure, sizeof failure);
    _exit(stage == ChildFailure::Exec && error == ENOENT ? kExitNotFound : kExitCannotRun);
}

// CAP_SYS_RAWIO out of every set, so that nothing this child runs can be granted real ports,
// whatever the tracer does. Returns 0 or an errno value.
int drop_raw_io()
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    // Lowering the bounding set needs CAP_SETPCAP; without it the set cannot be touched, and
    // with no-new-privs and no CAP_SYS_RAWIO in the other sets no exec can grant it back.
    if (prctl(PR_CAPBSET_READ, CAP_SYS_RAWIO, 0, 0, 0) == 1 &&
        prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0 && errno != EPERM)
        return errno;
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return errno;

    cap_t caps = cap_get_proc();
    if (!caps)
        return errno;
    const cap_value_t raw_io[] = {CAP_SYS_RAWIO};
    int rc = 0;
    for (cap_flag_t set : {CAP_EFFECTIVE, CAP_PERMITTED, CAP_INHERITABLE})
        if (cap_set_flag(caps, set, 1, raw_io, CAP_CLEAR) != 0)
            rc = errno;
    if (!rc && cap_set_proc(caps) != 0)
        rc = errno;
    cap_free(caps);
    if (rc)
        return rc;

    // Check rather than trust.
    caps = cap_get_proc();
    if (!caps)
        return errno;
    cap_flag_value_t held = CAP_CLEAR;
    for (cap_flag_t set : {CAP_EFFECTIVE, CAP_PERMITTED, CAP_INHERITABLE}) {
        cap_flag_value_t value = CAP_CLEAR;
        cap_get_flag(caps, CAP_SYS_RAWIO, set, &value);
        if (value == CAP_SET)
            held = CAP_SET;
    }
    cap_flag_value_t setpcap = CAP_CLEAR;
    cap_get_flag(caps, CAP_SETPCAP, CAP_EFFECTIVE, &setpcap);
    cap_free(caps);
    if (held == CAP_SET || prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_SYS_RAWIO, 0, 0) == 1 ||
        (setpcap == CAP_SET && prctl(PR_CAPBSET_READ, CAP_SYS_RAWIO, 0, 0, 0) != 0) ||
        prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1)
        return EPERM;
    return 0;
}

// Like execvp, but a directory of PATH that cannot be searched does not turn "not found" into
// "cannot run", and a file that is not a program is not handed to the shell.
void exec_program(char** program)
{
    const char* name = program[0];
    if (strchr(name, '/')) {
        execve(name, program, environ);
        return;
    }
    const char* path = getenv("PATH");
    if (!path)
        path = "/usr/local/bin:/usr/bin:/bin";
    std::string candidate;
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

void run_child(const Options& options, scmp_filter_ctx filter, int report_fd)
{
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        give_up(report_fd, ChildFailure::Trace, errno);
    // The tracer sets its options here, before the filter can send it anything.
    raise(SIGSTOP);
    if (int error = drop_raw_io())
        give_up(report_fd, ChildFailure::Privileges, error);
    if (int rc = seccomp_load(filter))
        give_up(report_fd, ChildFailure::Filter, -rc);
    exec_program(options.program);
    give_up(report_fd, ChildFailure::Exec, errno);
}

} // namespace sim
