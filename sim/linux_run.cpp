// Linux programs under ptrace: the child runs with no access to real ports, its port
// instructions fault and the tracer emulates them on the card.
#include "linux_child.h"
#include "linux_filter.h"
#include "linux_tracer.h"
#include "session_state.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim {

namespace {

// EXITKILL has the kernel kill the tracees if the tool dies. TRACESYSGOOD sets bit 7 in the signal
// number of system call stops, which the loop in run_linux needs to tell them from a real SIGTRAP.
constexpr long kTraceOptions = PTRACE_O_EXITKILL | PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEEXEC |
                               PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
                               PTRACE_O_TRACEVFORK;

// Read inside a signal handler, hence the type. Zero means there is no program to signal; forward
// must check for it, as kill with pid 0 addresses the tool's own process group.
volatile sig_atomic_t program_pid;

// A termination request to the tool goes to the program, which then ends in its own way.
void forward(int sig)
{
    if (program_pid > 0)
        kill(program_pid, sig);
}

void guard_signals()
{
    // Ctrl-C and Ctrl-\ reach the program from the terminal; the tool waits to report.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = forward;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool contains(const std::vector<pid_t>& pids, pid_t pid)
{
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

void erase(std::vector<pid_t>& pids, pid_t pid)
{
    pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
}

void kill_all(Tracer& tracer)
{
    for (pid_t pid : tracer.tracees)
        kill(pid, SIGKILL);
}

// Reads the child's report once it has exec'd (nothing: it ran) or died (why it could not).
bool child_failure(int report_fd, ChildFailure* failure)
{
    // Blocks until the child writes or every write end is closed, so the caller must have closed
    // its own copy first. End of file gives 0 bytes and counts as no failure; only a complete
    // ChildFailure counts as one.
    ssize_t got;
    do
        got = read(report_fd, failure, sizeof *failure);
    while (got < 0 && errno == EINTR);
    return got == ssize_t(sizeof *failure);
}

int report_failure(Session& session, const Options& options, const ChildFailure& failure)
{
    char message[512];
    switch (failure.stage) {
    case ChildFailure::Exec:
        snprintf(message, sizeof message, "%s: %s", options.program[0],
                 failure.error == ENOENT ? "program not found" : strerror(failure.error));
        tool_error(session, message);
        return failure.error == ENOENT ? kExitNotFound : kExitCannotRun;
    case ChildFailure::Trace:
        snprintf(message, sizeof message, "cannot trace the program: %s", strerror(failure.error));
        break;
    case ChildFailure::Privileges:
        snprintf(message, sizeof message, "cannot take CAP_SYS_RAWIO away from the program: %s",
                 strerror(failure.error));
        break;
    case ChildFailure::Filter:
        snprintf(message, sizeof message, "cannot install the system call filter: %s",
                 strerror(failure.error));
        break;
    }
    tool_error(session, message);
    return kExitToolFailure;
}

void cont(pid_t pid, int sig)
{
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(sig)));
}

// A signal stop that is not a port fault: the program's own signal, passed on.
void pass_signal(Tracer& tracer, pid_t pid, int sig)
{
    // The SIGSTOP with which the kernel starts an automatically traced thread or child is
    // swallowed once. Later ones are the program's own and take the path below.
    if (sig == SIGSTOP && contains(tracer.fresh, pid)) {
        erase(tracer.fresh, pid); // the first stop of a new thread or child
        cont(pid, 0);
        return;
    }
    siginfo_t info;
    // A group-stop has no siginfo, so this request fails there; that is how it is told from a
    // signal still waiting to be delivered.
    if (ptrace(PTRACE_GETSIGINFO, pid, nullptr, &info) != 0) {
        cont(pid, 0); // a group-stop: let it go on
        return;
    }
    cont(pid, sig);
}

void deliver(pid_t pid, int sig)
{
    if (sig == SIGKILL) {
        kill(pid, SIGKILL);
        sig = 0;
    }
    cont(pid, sig);
}

} // namespace

int run_linux(Session& session, const Options& options)
{
    scmp_filter_ctx filter = build_filter();
    if (!filter) {
        char message[160];
        snprintf(message, sizeof message, "cannot build the system call filter: %s", strerror(errno));
        tool_error(session, message);
        return kExitToolFailure;
    }
    int report[2];
    // Close-on-exec is what makes the report work: a successful exec closes the child's write end,
    // and the parent then reads end of file instead of a failure.
    if (pipe2(report, O_CLOEXEC) != 0) {
        seccomp_release(filter);
        tool_error(session, "cannot create a pipe");
        return kExitToolFailure;
    }
    // Empties the stdio buffers before the fork; the child gets a copy of them and could otherwise
    // print the same text a second time.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        run_child(options, filter, report[1]);
    }
    seccomp_release(filter);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        tool_error(session, "cannot fork");
        return kExitToolFailure;
    }
    program_pid = pid;
    guard_signals();

    Tracer tracer{session, options, {}, {}, {}, {pid}, {}};
    tracer.bytes.reserve(4096);
    tracer.pending.reserve(8);
    bool started = false;  // the child has set up and stopped for the options
    bool execed = false;   // the program itself is running
    int status = kExitToolFailure;

    for (;;) {
        int wstatus;
        // __WALL also covers clone children that do not end with SIGCHLD, such as threads. When no
        // child is left, waitpid fails with ECHILD and the loop ends with status as it stands.
        const pid_t who = waitpid(-1, &wstatus, __WALL);
        if (who < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (WIFEXITED(wstatus) || WIFSIGNALED(wstatus)) {
            erase(tracer.tracees, who);
            // A thread that dies inside a write does not reach its exit stop, so its entry is
            // dropped here. Left behind, it could be matched to a later thread that was given the
            // same id.
            tracer.pending.erase(std::remove_if(tracer.pending.begin(), tracer.pending.end(),
                                                [who](const PendingWrite& w) { return w.pid == who; }),
                                 tracer.pending.end());
            if (who != pid)
                continue;
            ChildFailure failure;
            // Before the exec, a full report in the pipe explains why the program could not start.
            // Without one, the end is recorded as an ordinary exit or death by signal.
            if (!execed && child_failure(report[0], &failure)) {
                status = report_failure(session, options, failure);
            } else if (WIFEXITED(wstatus)) {
                record_end(session, false, WEXITSTATUS(wstatus));
                status = WEXITSTATUS(wstatus);
            } else {
                record_end(session, true, WTERMSIG(wstatus));
                // The shell's convention: death by SIGTERM, signal 15, gives 143.
                status = 128 + WTERMSIG(wstatus);
            }
            break;
        }
        if (!WIFSTOPPED(wstatus))
            continue;
        const int sig = WSTOPSIG(wstatus);
        // The bits above the low 16 hold the ptrace event, 0 for plain signal and system call
        // stops. Event stops show SIGTRAP as their signal, so they must be dealt with before the
        // signal tests below, or the program would be sent a SIGTRAP it never raised.
        const int event = wstatus >> 16;

        if (!contains(tracer.tracees, who)) {
            // A new thread or child reporting before its parent's clone event.
            tracer.tracees.push_back(who);
            // The initial SIGSTOP is used up here. As the thread is now in tracees, its parent's
            // event will not put it in fresh as well, and a later SIGSTOP is not swallowed by
            // mistake.
            cont(who, sig == SIGSTOP ? 0 : sig);
            continue;
        }
        if (!started && who == pid) {
            started = true;
            // The options must be in place before the child is resumed from its first stop:
            // without TRACESECCOMP the calls the filter marks for tracing would fail with ENOSYS,
            // and the exec would not arrive as an event.
            if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(kTraceOptions)) != 0) {
                kill(pid, SIGKILL);
                tool_error(session, "cannot set the tracing options");
                status = kExitToolFailure;
                waitpid(pid, nullptr, __WALL);
                break;
            }
            cont(pid, 0);
            continue;
        }
        if (event == PTRACE_EVENT_SECCOMP) {
            // True means the thread has been dealt with and needs no cont here; false leaves it
            // stopped and ends the run.
            if (!on_seccomp_stop(tracer, who)) {
                kill_all(tracer);
                status = kExitToolFailure;
                break;
            }
            continue;
        }
        if (event == PTRACE_EVENT_EXEC) {
            if (who == pid && !execed) {
                ChildFailure failure;
                execed = true;
                (void)child_failure(report[0], &failure); // closed by the exec: nothing to read
            }
            cache_clear(tracer.cache); // a new program image
            cont(who, 0);
            continue;
        }
        if (event == PTRACE_EVENT_CLONE || event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) {
            unsigned long child = 0;
            ptrace(PTRACE_GETEVENTMSG, who, nullptr, &child);
            if (!contains(tracer.tracees, pid_t(child))) {
                tracer.tracees.push_back(pid_t(child));
                tracer.fresh.push_back(pid_t(child));
            }
            cont(who, 0);
            continue;
        }
        if (event != 0) {
            cont(who, 0);
            continue;
        }
        if (sig == (SIGTRAP | 0x80)) {
            on_syscall_stop(tracer, who);
            continue;
        }
        if (sig == SIGSEGV) {
            siginfo_t info;
            // On x86 a port instruction without permission raises a general protection fault,
            // which Linux reports as SIGSEGV with SI_KERNEL. An access to an unmapped page carries
            // SEGV_MAPERR instead and goes to pass_signal. Other instructions can raise the same
            // fault, hence the NotPort case.
            if (ptrace(PTRACE_GETSIGINFO, who, nullptr, &info) == 0 && info.si_code == SI_KERNEL) {
                int next;
                switch (emulate_port(tracer, who, &next)) {
                case Emulated::Done:
                    deliver(who, next);
                    continue;
                case Emulated::Failed:
                    kill_all(tracer);
                    status = kExitToolFailure;
                    // Leaves only the switch; the break after it leaves the loop.
                    break;
                case Emulated::NotPort:
                    cont(who, SIGSEGV);
                    continue;
                }
                break; // the tool failed
            }
        }
        pass_signal(tracer, who, sig);
    }

    // The wait lasts until no child remains, so it is kept to failures: after a normal end it
    // would hang on any process the program left running.
    if (session.failed && tracer.tracees.size()) {
        // Reap what was killed, so that nothing of the program outlives the tool.
        while (waitpid(-1, nullptr, __WALL) > 0) {
        }
    }
    close(report[0]);
    // The program may have been reaped by now and its pid reused, so forward must no longer signal
    // it.
    program_pid = 0;
    return status;
}

} // namespace sim
