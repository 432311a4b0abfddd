// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a program as a subprocess, with standard output where a test wants it, and reads the
// simulator's trace back.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace runner {

enum class Output {
    Pipe,       // captured through a pipe
    SlowPipe,   // the same, read by a slow consumer: 4 KiB at a time, with a pause between
    File,       // a regular file, read back afterwards
    Terminal,   // the slave side of a pseudo-terminal
    ErrorTerminal, // a pipe, and standard error the slave side of a pseudo-terminal
    Full,       // /dev/full
    ClosedPipe, // a pipe whose reader has gone
    Null,       // /dev/null
    NearLimit,  // a regular file kNearLimit bytes short of RLIMIT_FSIZE, set for the run
    Closed,     // none: fd 1 closed
};

constexpr long kNearLimit = 100;

struct Result {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;  // standard output (as the terminal shows it, for Output::Terminal)
    std::string err;  // standard error (as the terminal shows it, for Output::ErrorTerminal)
    long max_rss_kb = 0; // the most memory it and its waited-for children held at once
};

// argv[0] is a path. Standard input is /dev/null; no core dumps. The messages in English (the C
// locale) unless environment ("NAME=VALUE" each) says otherwise; the build tree's catalogues.
Result run(const std::vector<std::string>& argv, Output output = Output::Pipe,
           const std::vector<std::string>& environment = {});

// The environment of a run in French.
extern const std::vector<std::string> kFrench;

// Whom run() and run_traced() start their programs as.
struct User {
    std::string name;
    uid_t uid = uid_t(-1); // -1: the test's own user, as it is
    gid_t gid = gid_t(-1);
};

// The test's own user; when that is root, an ordinary user too, for outcomes that root would
// get from the kernel itself.
std::vector<User> users();

// A path to this file that user can run: the file itself where the user can reach it, else a
// link or copy in a folder open to all, made once and gone with the test process (a checkout
// in a private home is out of another user's reach). AsUser's runs pass their arguments through it.
std::string reachable(const std::string& path, const User& user);

// While it lives, programs start as user (its uid and gid, no supplementary groups), with
// what they are given to run put within their reach.
struct AsUser {
    explicit AsUser(const User& user);
    ~AsUser();
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;
};

// Probes of this machine, made by the test itself, never through what is tested.
// Whether the kernel runs the i386 system calls (int 0x80) of a 64-bit program.
bool has_i386_syscalls();
// Whether the kernel lets a program put a 32-bit code segment in its LDT (modify_ldt).
bool has_ldt_code_segments();
// The kernel's parallel port, printer or GPIO chip driver named in /proc/devices, "" when it
// has none.
std::string port_driver();
// A character device major of those for local use that no driver has (/proc/devices), where
// an open reaches no driver and answers ENXIO; 0 when there is none.
unsigned driverless_major();

// A directory that goes away with the test.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name, const std::string& content) const;
    std::string path;
};

std::string read_file(const std::string& path);

// Bytes as a trace's write line shows them: two lower-case hex digits each.
std::string hex(const std::string& bytes);

// One line of a trace: "out 0x378 0xf0", "in 0x379 0x80", "write 1 0a20", "exit 0"; the GPIO
// chip's accesses, "set vcc=1,clk=0,rst=0" and "get io=1", are accesses too.
struct Event {
    std::string kind;   // out, in, write, exit, signal
    int port = 0;       // out, in: the port; write: the fd; exit, signal: the code
    int value = 0;      // out, in
    std::string bytes;  // write: the bytes, decoded
};

std::vector<std::string> read_lines(const std::string& path);

// A run of the simulator with --trace, and that trace.
struct Traced {
    Result run;
    std::vector<std::string> lines; // as written: "out 0x378 0xf0", "signal 2", ...
    std::vector<Event> trace;       // the same, read
    size_t accesses() const;        // the out and in lines (set and get: the GPIO chip's)
    std::string last_access() const; // the last of them, "" when there is none
    std::vector<std::string> access_lines() const; // those lines, in order
    std::vector<std::string> other_lines() const;  // every other line, in order
};

// eurochip-sim --trace FILE args...: args are the simulator's options, then the program and
// its arguments; environment as for run().
Traced run_traced(const std::vector<std::string>& args, Output output = Output::Pipe,
                  const std::vector<std::string>& environment = {});

} // namespace runner
