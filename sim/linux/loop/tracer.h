// SPDX-License-Identifier: GPL-2.0-or-later
// The tracer's state while a Linux program runs under the simulator.
#pragma once

#include "linux/devices/gpio_chip.h"
#include "linux/loop/event.h"
#include "linux/fd.h"
#include "linux/loop/output.h"
#include "linux/devices/parport_pc.h"
#include "linux/loop/program.h"
#include "linux/filter/seccomp_filter.h"
#include "session.h"
#include "linux/stops/port_instruction.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sim {

// A write to standard output seen on entry; at its exit, once its result is known, its bytes
// have come through the relay.
struct Pending {
    pid_t pid;
    Call call;
    bool compat;
    uint64_t args[6];
    uint64_t output_mark = 0; // the relay's count at entry (output_mark)
};

// A write to standard output at its exit, held there until the relay has passed its bytes on
// (the real output holds them up): the program hears of the real output's answer.
struct HeldWrite {
    pid_t pid;
    uint64_t output_mark;
    long result; // what the call returned, the pipe having taken them
};

// One open of the simulated /dev/parport0, as ppdev keeps one state for each open file: the
// simulator holds the file it installed in the program, and knows the program's fds for it
// by comparing files (kcmp), whatever dup, fork or fd passing made of them.
struct SimDevice {
    Fd file;
    bool claimed = false;
    bool registered = false; // claimed once: ppdev registers the device then, until its close
    bool exclusive = false;
    int mode;                               // as PPSETMODE or PPNEGOT left it: IEEE1284_MODE_COMPAT at first
    int flags = 0;                          // as PPSETFLAGS left them
    uint8_t saved_control = kControlAtBoot; // the kernel's saved state, written back at PPCLAIM
};

// What a program's fd may stand for, of the simulator's files.
enum class SimFile : uint8_t { None, Ppdev, GpioChip, GpioRequest };

// A simulated file found: its kind, and where it is in its list; or EBADF, no such fd.
struct Found {
    SimFile kind = SimFile::None;
    size_t index = 0;
    int error = 0;
};

// The filter's listener, where the program's device opens and requests wait for the
// simulator's answer; and what tells the simulator that a tracee has stopped (SIGCHLD).
struct Listener {
    Fd fd;
    Fd channel;          // the child sends the listener over it
    Fd children;         // a signalfd of SIGCHLD
    Fd events;           // an epoll instance watching those three
    bool check_children = true; // a SIGCHLD came: waitpid until no tracee is left to report
    bool resumed = false;       // a tracee let go from a stop since the last look
    pid_t mem_pid = 0;   // the last program thread whose memory was opened ...
    Fd mem;              // ... its /proc/<pid>/mem
    std::vector<SimDevice> devices;
    GpioChip gpio;
    // The last fd found to be a simulated file, until a call that may change what the fd is (an
    // open, a close, dup2, exec ...) or a process's end: one comparison of files less a request.
    pid_t known_pid = 0;
    int known_fd = -1;
    Found known;
};

struct Tracee {
    pid_t pid;
    pid_t tgid;
    bool fresh; // a new thread or child whose first SIGSTOP is still to come
    int pidfd = -1; // signals reach this process and no other, even once its pid is reused
};

struct Tracer {
    Session& session;
    const Options& options;
    std::vector<Pending> pending;
    std::vector<HeldWrite> held_writes;
    std::vector<Tracee> tracees; // live tracees
    Listener listener;
    Output* output = nullptr; // the program's standard output, relayed
    KernelPort parport;       // the simulated kernel's side of the port
    pid_t init = 0;           // the program's namespaces' init, its first process
    std::vector<Fd> named;    // the files root named on its program's command line (named_files)
};

Tracee* find_tracee(Tracer&, pid_t);

// In the handlers of stops and notices below, Failed means the run stops, already reported;
// Done and Gone that it goes on.

// result, with a message saying what failed (what: untranslated, N_, translated only then) and
// why when it is Failed.
Result reported(Tracer&, Result result, const char* what, pid_t);

// Resumes a tracee (PTRACE_CONT, PTRACE_SYSCALL) with sig.
Result resume(Tracer&, pid_t, int request, int sig = 0);
// Skips the system call the tracee is stopped at, as if it had returned result, and resumes it.
Result answer(Tracer&, pid_t, long result);
// Delivers the --signal signal to a tracee about to return from a call.
void signal_after_call(Tracer&, pid_t);

enum class Emulated { Done, NotPort, Failed };

// At a SIGSEGV from the kernel: emulate the port instruction at the tracee's IP. *deliver is
// the signal to continue with (0, or the --signal one).
Emulated emulate_port(Tracer&, pid_t, int* deliver);

// At a seccomp stop.
Result on_seccomp_stop(Tracer&, pid_t);
// At a syscall stop, which follows a traced write.
Result on_syscall_stop(Tracer&, pid_t);
// The held writes whose bytes the relay has passed on now answered and resumed; with all,
// every one, as the pipe answered it (the run must end).
Result release_held_writes(Tracer&, bool all);

struct SyscallStop {
    pid_t pid;
    Syscall syscall;
    const uint64_t* args;
};

// A call of the program's held at the filter's listener until the simulator answers it.
struct Notice {
    uint64_t id;
    pid_t pid;
    Syscall syscall;
    uint64_t args[6]; // as the kernel takes them: the low 32 bits of an i386 call's
};

// Sets up the listener's side once the child is forked: channel is the simulator's end of
// the socket the child sends the listener over. False with a message when it cannot.
bool listen_to_child(Tracer&, int channel);
// Answers the program's notified calls until a tracee changes state: that tracee, what
// happened to it in *event; -1 with errno when waiting failed; 0 when answering failed, reported.
pid_t next_change(Tracer&, Event* event);
// Keeps the simulator, and the program it forks, on the CPU it runs on: a wake-up across
// CPUs costs several times a round trip on one.
void keep_to_one_cpu();

// Answers to a notice: Done; Gone when the kernel has withdrawn it (its thread killed);
// Failed, reported, when the simulator could not give it.
Result reply(Tracer&, const Notice&, long result); // a value, or -errno
Result reply_continue(Tracer&, const Notice&);       // the kernel carries the call out itself
// Installs file in the program as the call's result. 0: answered, or withdrawn; else the
// errno that kept it from being installed, the notice still to be answered.
int reply_fd(Tracer&, const Notice&, int file, bool cloexec);
// Installs file in the program, the call still to be answered: its fd there, or -1 with errno
// (ENOENT: the call was withdrawn).
int install_fd(Tracer&, const Notice&, int file, bool cloexec);

// The program's memory, read or written for a notice. Gone: the notice was withdrawn (what
// was read may be another process's); Failed: reported.
Result read_program(Tracer&, const Notice&, uint64_t address, void* into, size_t size);
Result write_program(Tracer&, const Notice&, uint64_t address, const void* from, size_t size);
// A read for a call already taken, which from then on only its thread's death withdraws (the
// filter's WAIT_KILLABLE_RECV): what was read is not held against a withdrawal, which the
// answer then finds, and the fd it is read through is that thread's process's own.
Result read_program_taken(Tracer&, const Notice&, uint64_t address, void* into, size_t size);
// Still the call the kernel holds, after the simulator has looked at /proc/<pid>.
bool still_waiting(Tracer&, const Notice&);

// The notified calls: the opens, closes, ppdev and GPIO requests, answered (Done) or withdrawn
// (Gone); Failed: the run stops, reported.
Result on_open(Tracer&, const Notice&);
Result on_close(Tracer&, const Notice&);
Result on_ppdev(Tracer&, const Notice&);
Result on_gpio(Tracer&, const Notice&);
Result on_group_kill(Tracer&, const Notice&);
// The simulated /dev/parport0 opened: a file of its own put in the program, the open traced.
Result open_device(Tracer&, const Notice&, const char* path, bool cloexec);
// A file of the simulated /proc/sys/dev/parport: text, read-only.
Result open_contents(Tracer&, const Notice&, const char* path, const std::string& text, bool cloexec);
// The simulated GPIO chip opened, likewise.
Result open_gpio_chip(Tracer&, const Notice&, const char* path, bool cloexec);
// The simulated file the program's fd stands for, kind None for none of them (*failed: the
// simulator could not tell, reported).
Found find_file(Tracer&, const Notice&, int fd, bool* failed);
// Which of files, the simulator's own, some process of the program still has an fd for (one
// only in flight over a socket counts as let go).
std::vector<bool> files_in_use(Tracer&, const std::vector<int>& files);
// Beyond this many files of a simulated device held, those the program no longer has are let
// go; at the most, the program's next open of the device is refused (EMFILE).
constexpr size_t kDeviceFilesBeforeSweep = 16;
constexpr size_t kDeviceFilesMost = 256;
// The file a simulated device's open puts in the program: an epoll instance, on which read and
// write fail (EINVAL), as the devices' own do before anything is set up. None when the call
// has been answered (an error, EMFILE when crowded) or the run must stop (*failed, reported).
Fd install_device_file(Tracer&, const Notice&, const char* path, bool cloexec, bool crowded, Result* answer);
// Forgets the last fd found: what it is may have changed.
void forget_known_fd(Listener&);

// PPCLAIM while another program holds the port (--busy): waits for the hold to end, as the
// kernel's claim sleeps. 0 once it is over, EINTR when a signal for the thread came first, -1
// when the call was withdrawn (the thread killed).
int wait_for_claim(Tracer&, const Notice&);

} // namespace sim
