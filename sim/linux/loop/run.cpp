// SPDX-License-Identifier: GPL-2.0-or-later
// Linux programs under ptrace: the child runs with no access to real ports, its port
// instructions fault and the tracer emulates them on the card.
#include "linux/wall/capabilities.h"
#include "linux/wall/child.h"
#include "linux/wall/failure.h"
#include "linux/loop/event.h"
#include "linux/loop/foreground.h"
#include "linux/loop/pidfd.h"
#include "linux/loop/termination.h"
#include "linux/opens/named.h"
#include "language.h"
#include "linux/filter/seccomp_filter.h"
#include "linux/loop/tracer.h"
#include "linux/wall/wall.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr long kTraceOptions = PTRACE_O_EXITKILL | PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEEXEC |
                               PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
                               PTRACE_O_TRACEVFORK;

// A pidfd for a tracee that has not been reaped, so that its pid is still its own: a thread's
// own where the kernel has them (6.9), else its thread group's, for a leader.
int open_pidfd(pid_t pid)
{
    constexpr unsigned kPidfdThread = O_EXCL;
    const int fd = pidfd_open(pid, kPidfdThread);
    return fd >= 0 || errno != EINVAL ? fd : pidfd_open(pid, 0);
}

void close_pidfds(std::vector<Tracee>& tracees, auto which)
{
    for (const Tracee& t : tracees)
        if (which(t) && t.pidfd >= 0)
            close(t.pidfd);
    std::erase_if(tracees, which);
}

// The thread group of a new tracee, from /proc: a thread shares its creator's fds. 0 when it
// cannot be read.
pid_t thread_group(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    const std::unique_ptr<FILE, int (*)(FILE*)> status(fopen(path, "re"), fclose);
    if (!status)
        return 0;
    char line[128];
    while (fgets(line, sizeof line, status.get()))
        if (strncmp(line, "Tgid:", 5) == 0)
            return pid_t(atoi(line + 5));
    return 0;
}

void kill_all(Tracer& tracer)
{
    for (const Tracee& tracee : tracer.tracees)
        if (tracee.pidfd >= 0)
            pidfd_send_signal(tracee.pidfd, SIGKILL, nullptr, 0);
}

// Reads the child's report once it has exec'd (nothing: it ran) or died (why it could not).
bool child_failure(int report_fd, ChildFailure* failure)
{
    ssize_t got;
    do
        got = read(report_fd, failure, sizeof *failure);
    while (got < 0 && errno == EINTR);
    return got == ssize_t(sizeof *failure);
}

int wall_failure(Session& session, WallStep step, int error)
{
    if (step == WallStep::Inherited)
        tool_error(session, _("cannot start the program: fd %d: %s"), error, _(wall_step_name(step)));
    else
        tool_error(session, _("cannot start the program: %s: %s; %s"), _(wall_step_name(step)), strerror(error),
                   _(kWallRemedy));
    return kExitCannotRun;
}

int report_failure(Session& session, const Options& options, const ChildFailure& failure)
{
    const char* program = options.program[0];
    switch (failure.stage) {
    case ChildFailure::Exec:
        if (failure.error == ENOENT)
            tool_error(session, _("%s: program not found"), program);
        else
            tool_error(session, "%s: %s", program, strerror(failure.error));
        return failure.error == ENOENT ? kExitNotFound : kExitCannotRun;
    case ChildFailure::FileCapabilities:
        tool_error(session,
                   _("%s: the kernel refuses to run it (%s): it has file capabilities (setcap), which "
                   "the simulator never grants; run a copy of it without them instead "
                   "(cp %s /tmp/ makes one)"),
                   program, strerror(failure.error), program);
        return kExitCannotRun;
    case ChildFailure::Trace:
        return tool_error(session, _("cannot trace the program: %s"), strerror(failure.error));
    case ChildFailure::Privileges:
        return tool_error(session, _("cannot take every capability away from the program: %s"),
                          strerror(failure.error));
    case ChildFailure::Filter:
        return tool_error(session, _("cannot install the system call filter: %s"), strerror(failure.error));
    case ChildFailure::Wall:
        return wall_failure(session, failure.step, failure.error);
    }
    return kExitToolFailure;
}

// The run of one program: its first process, and what is known of it so far.
struct Run {
    Tracer& tracer;
    pid_t pid;     // the init of its namespaces
    int report_fd;
    pid_t program = 0;    // the process the init forked to run the program
    bool started = false; // the child has set up and stopped for the options
    bool execed = false;  // the program itself is running
};

// What the run does after a stop: go on waiting, or end with this status.
struct Step {
    bool end;
    int status;
};

constexpr Step kGoOn{false, 0};

Step go_on_if(bool ok)
{
    return ok ? kGoOn : Step{true, kExitToolFailure};
}

Step go_on_if(Result result)
{
    return go_on_if(result != Result::Failed);
}

// False, with a message, when the simulator cannot see which process it is. ended: it may
// have ended already (its clone's event after its end's), which is then no failure.
bool add_tracee(Tracer& tracer, pid_t pid, bool fresh, bool ended = false)
{
    const pid_t tgid = thread_group(pid);
    const int pidfd = tgid ? open_pidfd(pid) : -1;
    if (tgid && (pidfd >= 0 || tgid != pid)) {
        tracer.tracees.push_back(Tracee{pid, tgid, fresh, pidfd});
        return true;
    }
    if (ended && !tgid && errno == ENOENT)
        return true;
    tool_error(tracer.session, _("cannot follow the program's new process %d: %s"), int(pid), strerror(errno));
    return false;
}

// After an exec, the thread group is its leader alone, whichever thread exec'd: what was
// known of the others (and of the exec'ing thread's former tid) is gone with them. The kernel
// does not report every such end, and their tids may be given to other processes.
void forget_former_threads(Tracer& tracer, pid_t leader)
{
    const Tracee* tracee = find_tracee(tracer, leader);
    const pid_t tgid = tracee ? tracee->tgid : leader;
    std::erase_if(tracer.pending, [&](const Pending& p) {
        const Tracee* of = find_tracee(tracer, p.pid);
        return p.pid == leader || !of || of->tgid == tgid;
    });
    close_pidfds(tracer.tracees, [=](const Tracee& t) { return t.tgid == tgid && t.pid != leader; });
}

// The new image must be readable (not an execute-only file the simulator's user cannot read):
// blind, the simulator could not tell what it opens or writes.
bool readable_after_exec(Tracer& tracer, pid_t pid)
{
    user_regs_struct regs;
    uint8_t code;
    Result result = get_registers(pid, &regs);
    if (result == Result::Done)
        result = read_memory(pid, regs.rip, &code, 1);
    if (result == Result::Done || result == Result::Gone)
        return true;
    tool_error(tracer.session,
               _("cannot read the program's memory (%s): an execute-only file? The simulator must see "
               "what it opens and writes; make the file readable to this user"), strerror(errno));
    return false;
}

// A tracee has ended; the program's end (the first process the namespaces' init forked) is
// the run's.
Step on_end(Run& run, const Event& end)
{
    const pid_t who = end.pid;
    Tracer& tracer = run.tracer;
    close_pidfds(tracer.tracees, [who](const Tracee& t) { return t.pid == who; });
    std::erase_if(tracer.pending, [who](const Pending& p) { return p.pid == who; });
    if (who != run.program && (who != run.pid || run.program))
        return kGoOn;
    ChildFailure failure;
    if (!run.execed && child_failure(run.report_fd, &failure))
        return Step{true, report_failure(tracer.session, tracer.options, failure)};
    if (who == run.pid) {
        tool_error(tracer.session, _("the program's namespaces ended before it started"));
        return Step{true, kExitToolFailure};
    }
    if (end.kind == EventKind::Exited) {
        record_end(tracer.session, false, end.code);
        return Step{true, end.code};
    }
    record_end(tracer.session, true, end.code);
    return Step{true, 128 + end.code};
}

// A signal stop that is not a port fault: the program's own signal, passed on.
Step pass_signal(Tracer& tracer, Tracee& tracee, const Event& stop)
{
    if (stop.stop_signal == SIGSTOP && tracee.fresh) {
        tracee.fresh = false; // the first stop of a new thread or child
        return go_on_if(resume(tracer, tracee.pid, PTRACE_CONT));
    }
    // A group-stop: let it go on.
    const int sig = stop.kind == EventKind::GroupStop ? 0 : stop.code;
    return go_on_if(resume(tracer, tracee.pid, PTRACE_CONT, sig));
}

Step on_port_fault(Tracer& tracer, pid_t who)
{
    int next;
    switch (emulate_port(tracer, who, &next)) {
    case Emulated::Done:
        if (next == SIGKILL) {
            kill(who, SIGKILL);
            next = 0;
        }
        return go_on_if(resume(tracer, who, PTRACE_CONT, next));
    case Emulated::NotPort:
        return go_on_if(resume(tracer, who, PTRACE_CONT, SIGSEGV));
    case Emulated::Failed:
        break;
    }
    return Step{true, kExitToolFailure};
}

// The init forks one process, the program's, before anything else can: the first new tracee.
void note_new(Run& run, pid_t pid)
{
    if (run.program || pid == run.pid)
        return;
    run.program = pid;
    if (const Tracee* program = find_tracee(run.tracer, pid))
        pass_termination_to(program->pidfd);
}

Step on_new_process(Run& run, const Event& event)
{
    Tracer& tracer = run.tracer;
    if (const pid_t child = event.code) {
        // The child may have reported already, before this event, and even ended (a short
        // thread's end can come first).
        if (!find_tracee(tracer, child) && !add_tracee(tracer, child, true, true))
            return Step{true, kExitToolFailure};
        note_new(run, child);
    }
    return go_on_if(resume(tracer, event.pid, PTRACE_CONT));
}

Step on_exec(Run& run, pid_t who)
{
    Tracer& tracer = run.tracer;
    if (who == run.program)
        run.execed = true;
    forget_former_threads(tracer, who);
    if (!readable_after_exec(tracer, who))
        return Step{true, kExitToolFailure};
    return go_on_if(resume(tracer, who, PTRACE_CONT));
}

Step on_stop(Run& run, const Event& stop)
{
    Tracer& tracer = run.tracer;
    const pid_t who = stop.pid;
    const int sig = stop.stop_signal;
    Tracee* tracee = find_tracee(tracer, who);
    if (!tracee) {
        // A new thread or child reporting before its parent's clone event.
        if (!add_tracee(tracer, who, false))
            return Step{true, kExitToolFailure};
        note_new(run, who);
        return go_on_if(resume(tracer, who, PTRACE_CONT, sig == SIGSTOP ? 0 : sig));
    }
    if (!run.started && who == run.pid) {
        run.started = true;
        if (set_trace_options(who, kTraceOptions) != Result::Done) {
            const int error = errno;
            kill(who, SIGKILL);
            return Step{true, tool_error(tracer.session, _("cannot set the tracing options: %s"),
                                         strerror(error))};
        }
        int error = 0;
        if (const WallStep step = prepare_wall(who, &error); step != WallStep::None) {
            kill(who, SIGKILL);
            return Step{true, wall_failure(tracer.session, step, error)};
        }
        return go_on_if(resume(tracer, who, PTRACE_CONT));
    }
    switch (stop.kind) {
    case EventKind::SeccompStop:
        return go_on_if(on_seccomp_stop(tracer, who));
    case EventKind::Exec:
        return on_exec(run, who);
    case EventKind::NewProcess:
        return on_new_process(run, stop);
    case EventKind::SyscallStop:
        return go_on_if(on_syscall_stop(tracer, who));
    case EventKind::PortFault:
        return on_port_fault(tracer, who);
    case EventKind::Signal:
    case EventKind::GroupStop:
        return pass_signal(tracer, *tracee, stop);
    default:
        return go_on_if(resume(tracer, who, PTRACE_CONT));
    }
}

Step on_event(Run& run, const Event& event)
{
    switch (event.kind) {
    case EventKind::Exited:
    case EventKind::Killed:
        return on_end(run, event);
    case EventKind::Other:
        return kGoOn;
    default:
        return on_stop(run, event);
    }
}

int trace_program(Tracer& tracer, pid_t pid, int report_fd)
{
    Run run{tracer, pid, report_fd};
    int seen = 0;
    for (;;) {
        Event event{EventKind::Other, 0};
        const pid_t who = next_change(tracer, &event);
        if (who == 0) {
            kill_all(tracer);
            return kExitToolFailure;
        }
        if (who < 0) {
            const int error = errno; // before kill_all, whose kill may set it
            // The writes the real output holds up go, so that the signal reaches the program.
            if (error == EINTR && termination_signal() != seen) {
                seen = termination_signal();
                if (release_held_writes(tracer, true) == Result::Failed) {
                    kill_all(tracer);
                    return kExitToolFailure;
                }
            }
            if (error == EINTR)
                continue;
            kill_all(tracer);
            return tool_error(tracer.session, _("cannot wait for the program: %s"), strerror(error));
        }
        const Step step = on_event(run, event);
        if (step.end) {
            if (tool_failed(tracer.session))
                kill_all(tracer);
            return step.status;
        }
    }
}

} // namespace

Tracee* find_tracee(Tracer& tracer, pid_t pid)
{
    for (Tracee& tracee : tracer.tracees)
        if (tracee.pid == pid)
            return &tracee;
    return nullptr;
}

int run_linux(Session& session, const Options& options)
{
    if (int error = drop_own_raw_io())
        return tool_error(session, _("cannot give up CAP_SYS_RAWIO: %s"), strerror(error));
    // Nor may a program of the same user attach to the simulator.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return tool_error(session, _("cannot make the simulator undumpable: %s"), strerror(errno));
    Output output;
    if (!output_open(output, session))
        return kExitToolFailure;
    int ends[2];
    // Not blocking: the init holds a copy of the writing end for a while.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        output_close(output);
        return tool_error(session, _("cannot create a pipe: %s"), strerror(errno));
    }
    Fd report(ends[0]), child_report(ends[1]);
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        output_close(output);
        return tool_error(session, _("cannot create a socket pair: %s"), strerror(errno));
    }
    Fd channel(ends[0]), child_channel(ends[1]);
    // Root's program is nobody, whom a folder only root may enter keeps from the very program
    // root named: the simulator finds it for it.
    Fd program_file;
    NamedProgram named;
    if (geteuid() == 0 && strchr(options.program[0], '/')) {
        program_file = named_program(options.program[0]);
        named = NamedProgram{program_file.get(), !program_file && errno == ENOENT};
    }
    keep_to_one_cpu();
    fflush(nullptr);
    const pid_t pid = fork_walled();
    if (pid == 0) {
        report.reset();
        channel.reset();
        output_child(output);
        run_child(options, child_report.get(), child_channel.get(), named);
    }
    program_file.reset();
    const int fork_error = errno;
    child_report.reset();
    child_channel.reset();
    if (pid < 0) {
        output_close(output);
        if (!wall_refused(fork_error))
            return tool_error(session, _("cannot fork: %s"), strerror(fork_error));
        // The kernel's refusal is the same EPERM whatever the cause: a chroot is told apart here.
        tool_error(session, _("cannot start the program: the kernel refuses to give it namespaces of its own (%s); %s"),
                   strerror(fork_error), chrooted() ? _(kChrootRemedy) : _(kWallRemedy));
        return kExitCannotRun;
    }
    const int first_pidfd = pidfd_open(pid, 0);
    if (first_pidfd < 0) {
        const int error = errno;
        kill(pid, SIGKILL); // not reaped yet: still the simulator's child
        waitpid(pid, nullptr, __WALL);
        output_close(output);
        return tool_error(session, _("cannot open a pidfd for the program: %s"), strerror(error));
    }
    guard_termination(first_pidfd);
    const Foreground foreground = hold_foreground();

    Tracer tracer{session, options, {}, {}, {}, {}, {}, {}, {}, {}};
    tracer.output = &output;
    tracer.pending.reserve(8);
    tracer.tracees.reserve(8);
    tracer.tracees.push_back(Tracee{pid, pid, false, first_pidfd});
    tracer.init = pid;
    if (program_is_nobody())
        tracer.named = named_files(options.program + 1);
    const int status = output_start(output) && listen_to_child(tracer, channel.release())
                           ? trace_program(tracer, pid, report.get())
                           : kExitToolFailure;

    // The namespaces' init ends, and with it whatever the program left behind: reaped, so that
    // nothing of the program outlives the tool.
    kill_all(tracer);
    while (waitpid(-1, nullptr, __WALL) > 0) {
    }
    take_foreground_back(foreground);
    output_close(output, output_deadline);
    forget_termination_targets();
    close_pidfds(tracer.tracees, [](const Tracee&) { return true; });
    if (termination_signal())
        record_interrupted(session);
    return status;
}

} // namespace sim
