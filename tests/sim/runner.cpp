// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner.h"

#include <asm/ldt.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace runner {

namespace {

const std::string& reachable_catalogues();

// In bytes, 1 MiB. A NearLimit run gets it as RLIMIT_FSIZE, which holds for every file the child
// writes, not only its standard output.
constexpr long kFileLimit = 1 << 20;
// Shared by the whole process without a lock. A uid of -1 means no switch: run() then skips both
// the path staging and the change of ids.
User current_user; // whom programs start as, set by AsUser

// Both streams are polled together because a child blocked on a full standard error pipe would
// never finish its standard output, and the reverse. Takes over both descriptors: each is closed
// at its end and set to -1, and the loop ends when both are.
void drain(int fds[2], std::string* into[2], bool slow)
{
    while (fds[0] >= 0 || fds[1] >= 0) {
        // poll() skips a negative descriptor and leaves its revents at 0, so a stream that has
        // ended needs no entry of its own kind.
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(polled, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char chunk[4096];
            ssize_t got = read(fds[i], chunk, sizeof chunk);
            if (got > 0) {
                into[i]->append(chunk, size_t(got));
                // The pause is 20 microseconds after each chunk of at most 4096 bytes, on standard
                // output only; standard error is read at full speed.
                if (slow && i == 0)
                    usleep(20);
            } else if (got == 0 || errno != EINTR) {
                close(fds[i]); // end of file, or EIO once a terminal's last writer is gone
                fds[i] = -1;
            }
        }
    }
}

} // namespace

const std::vector<std::string> kFrench = {"LC_ALL=C.UTF-8", "LANGUAGE=fr"};

Result run(const std::vector<std::string>& argv, Output output, const std::vector<std::string>& environment)
{
    Result result;
    // The program's lock among read-outs of one base: each run's simulated port is a port of
    // its own, so its lock goes in a directory of the run's, never in the machine's /run/lock;
    // open to any user as that one is.
    const TempDir locks;
    if (chmod(locks.path.c_str(), 01777) != 0)
        throw std::runtime_error("chmod " + locks.path);
    int err_pipe[2];
    if (output == Output::ErrorTerminal) {
        if (openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }

    int out_read = -1, out_child = -1;
    std::string out_file;
    switch (output) {
    case Output::Pipe:
    case Output::SlowPipe:
    case Output::ErrorTerminal:
    case Output::ClosedPipe: {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        out_read = p[0];
        out_child = p[1];
        if (output == Output::ClosedPipe) {
            close(out_read);
            out_read = -1;
        }
        break;
    }
    case Output::File: {
        char name[] = "/tmp/runner-output-XXXXXX";
        out_child = mkostemp(name, O_CLOEXEC);
        out_file = name;
        break;
    }
    case Output::Terminal: {
        int master, slave;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        out_read = master;
        out_child = slave;
        break;
    }
    case Output::Full:
        out_child = open("/dev/full", O_WRONLY | O_CLOEXEC);
        break;
    case Output::Null:
    case Output::Closed: // /dev/null, closed in the child
        out_child = open("/dev/null", O_WRONLY | O_CLOEXEC);
        break;
    case Output::NearLimit: {
        char name[] = "/tmp/runner-output-XXXXXX";
        out_child = mkostemp(name, O_CLOEXEC);
        out_file = name;
        // Far enough in that the limit leaves room for the trace and the card file.
        if (out_child >= 0 && (ftruncate(out_child, kFileLimit - kNearLimit) != 0 || lseek(out_child, 0, SEEK_END) < 0))
            throw std::runtime_error("a file near its limit");
        break;
    }
    }
    if (out_child < 0)
        throw std::runtime_error("standard output for the child");

    std::vector<std::string> given = argv;
    if (current_user.uid != uid_t(-1))
        for (std::string& a : given)
            a = reachable(a, current_user);
    std::vector<char*> args;
    for (const std::string& a : given)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const std::string catalogues = reachable_catalogues();
    const pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out_child, 1);
        if (output == Output::Closed)
            close(1);
        dup2(err_pipe[1], 2);
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (output == Output::NearLimit) {
            const rlimit size = {kFileLimit, kFileLimit};
            setrlimit(RLIMIT_FSIZE, &size);
        }
        // The signals a test runner may have ignored are the program's own again.
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
            signal(sig, SIG_DFL);
        if (current_user.uid != uid_t(-1) &&
            (setgroups(0, nullptr) != 0 || setresgid(current_user.gid, current_user.gid, current_user.gid) != 0 ||
             setresuid(current_user.uid, current_user.uid, current_user.uid) != 0)) {
            dprintf(2, "runner: cannot become %s: %s\n", current_user.name.c_str(), strerror(errno));
            _exit(127);
        }
        unsetenv("LANGUAGE");
        setenv("LC_ALL", "C", 1);
        setenv("EUROCHIP_LOCALEDIR", catalogues.c_str(), 1);
        setenv("EUROCHIP_LOCK_DIR", locks.path.c_str(), 1);
        for (const std::string& variable : environment)
            putenv(const_cast<char*>(variable.c_str()));
        execv(args[0], args.data());
        _exit(127);
    }
    close(out_child);
    close(err_pipe[1]);
    int fds[2] = {out_read, err_pipe[0]};
    std::string* into[2] = {&result.out, &result.err};
    drain(fds, into, output == Output::SlowPipe);
    int wstatus;
    rusage usage{};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.max_rss_kb = usage.ru_maxrss;
    if (!out_file.empty()) {
        result.out = read_file(out_file);
        if (output == Output::NearLimit)
            result.out.erase(0, kFileLimit - kNearLimit);
        unlink(out_file.c_str());
    }
    return result;
}

namespace {

// Whether user can reach path: run it when it is a program, else read it.
bool can_reach(const User& user, const std::string& path, bool program)
{
    // The ids are changed in a child so that the test process keeps its own. access() judges by
    // the real uid, which setresuid sets too. A failed change of ids counts as out of reach.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
                      setresuid(user.uid, user.uid, user.uid) == 0 && access(path.c_str(), program ? X_OK : R_OK) == 0
                  ? 0
                  : 1);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

// A link where the file is open to all and the file system allows it (the very file, no copy of
// its bytes), else a copy that is open to all.
void put(const std::filesystem::path& from, const std::filesystem::path& to)
{
    struct stat st;
    // 0005 is read and execute for others: mode 0755 passes and is linked, 0750 fails and is
    // copied. A link can also fail across file systems, which leads to the copy.
    if (stat(from.c_str(), &st) == 0 && (st.st_mode & 0005) == 0005 && link(from.c_str(), to.c_str()) == 0)
        return;
    std::filesystem::copy_file(from, to);
    // Done for a copy only; on a link it would change the mode of the original file.
    chmod(to.c_str(), 0755);
}

// The files put within other users' reach, by their own path.
struct Staged {
    Staged()
    {
        // mkdtemp makes the folder for its owner alone, so others must be let in here.
        if (chmod(dir.path.c_str(), 0755) != 0)
            throw std::runtime_error("chmod " + dir.path);
    }
    TempDir dir;
    // Original path to staged path. The user is not part of the key, since what is staged is open
    // to all.
    std::map<std::string, std::string> copies;
};

} // namespace

// Returns path itself when it is relative, missing, not a regular file, or already within the
// user's reach. A file with any execute bit is tested for execution, others for reading.
std::string reachable(const std::string& path, const User& user)
{
    struct stat st;
    if (!path.starts_with("/") || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        can_reach(user, path, st.st_mode & 0111))
        return path;
    // Made at the first file that needs it and removed when the process exits normally.
    static Staged staged;
    // The lookup inserts an empty entry for a new path, so the size used below already counts it:
    // the first file goes into folder 1, the second into folder 2.
    std::string& copy = staged.copies[path];
    if (!copy.empty())
        return copy;
    // In a folder of its own, under its own name; the simulator beside its DOS backend, where it
    // looks for it.
    const std::filesystem::path original(path);
    const std::filesystem::path folder = staged.dir.path + "/" + std::to_string(staged.copies.size());
    std::filesystem::create_directory(folder);
    // The umask may have narrowed the mode of the new folder.
    chmod(folder.c_str(), 0755);
    put(original, folder / original.filename());
    const std::filesystem::path backend = original.parent_path() / "eurochip-sim-dos";
    if (original.filename() == "eurochip-sim" && std::filesystem::exists(backend))
        put(backend, folder / backend.filename());
    copy = folder / original.filename();
    return copy;
}

namespace {

// The build tree's catalogues where a program under the simulator may read them: root's is
// nobody outside its namespaces, and a checkout in a private home out of its reach; a copy open
// to all, made once, then.
const std::string& reachable_catalogues()
{
    static const std::string where = [] {
        const std::string built = EUROCHIP_BUILD_LOCALEDIR;
        if (geteuid() != 0 || can_reach(User{"nobody", 65534, 65534}, built + "/fr/LC_MESSAGES/eurochip.mo", false))
            return built;
        static Staged staged;
        const std::string copy = staged.dir.path + "/locale";
        std::filesystem::copy(built, copy, std::filesystem::copy_options::recursive);
        chmod(copy.c_str(), 0755);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(copy))
            chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
        return copy;
    }();
    return where;
}

} // namespace

std::vector<User> users()
{
    std::vector<User> all = {User{"the test's own user"}};
    // Only root can start a program as someone else, so otherwise the list has one entry.
    if (geteuid() == 0)
        all.push_back(User{"nobody (uid 65534)", 65534, 65534});
    return all;
}

AsUser::AsUser(const User& user)
{
    current_user = user;
}

AsUser::~AsUser()
{
    // Goes back to the test's own user, not to an earlier AsUser, so these objects must not be
    // nested.
    current_user = User{};
}

bool has_i386_syscalls()
{
    // In a child: without them int 0x80 is a fault.
    const pid_t pid = fork();
    if (pid == 0) {
        long rc;
        // The kernel may change r8 to r11 on this entry, hence the clobbers. The result is
        // compared with the real pid, so an error code does not pass for success.
        asm volatile("int $0x80" : "=a"(rc) : "a"(20L) : "memory", "r8", "r9", "r10", "r11"); // getpid
        _exit(rc == getpid() ? 0 : 1);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A fault ends the child by a signal, so WIFEXITED is false and the answer is no.
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

bool has_ldt_code_segments()
{
    // In a child, so that the test's own LDT stays as it was.
    const pid_t pid = fork();
    if (pid == 0) {
        // MAP_32BIT keeps the address low enough for base_addr, which has 32 bits.
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        user_desc segment = {};
        segment.base_addr = unsigned(reinterpret_cast<uintptr_t>(page));
        segment.limit = 0xFF;
        segment.seg_32bit = 1;
        segment.contents = MODIFY_LDT_CONTENTS_CODE;
        segment.useable = 1;
        // Function 1 of modify_ldt writes an entry. A failed mmap is caught before the call is
        // made.
        _exit(page != MAP_FAILED && syscall(SYS_modify_ldt, 1, &segment, sizeof segment) == 0 ? 0 : 1);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

std::string port_driver()
{
    std::ifstream devices("/proc/devices");
    for (std::string line; std::getline(devices, line);) {
        std::istringstream words(line);
        std::string major, name;
        words >> major >> name;
        if (name == "lp" || name == "ppdev" || name.starts_with("parport") || name == "gpiochip")
            return line;
    }
    return "";
}

unsigned driverless_major()
{
    std::vector<unsigned> taken;
    std::ifstream devices("/proc/devices");
    std::string line;
    // Skips to the character section; the next loop stops at the blank line that ends it, so block
    // majors are not counted as taken.
    while (std::getline(devices, line) && line != "Character devices:") {
    }
    while (std::getline(devices, line) && !line.empty())
        taken.push_back(unsigned(atoi(line.c_str())));
    // Local and experimental use (LANANA's devices.txt): 60-63, 120-127, 240-254.
    for (const auto& [from, to] : {std::pair{240u, 254u}, std::pair{60u, 63u}, std::pair{120u, 127u}})
        for (unsigned major = from; major <= to; major++)
            if (std::find(taken.begin(), taken.end(), major) == taken.end())
                return major;
    return 0;
}

TempDir::TempDir()
{
    char name[] = "/tmp/eurochip-sim-test-XXXXXX";
    if (!mkdtemp(name))
        throw std::runtime_error("mkdtemp");
    path = name;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The overload with an error code does not throw for a file it cannot remove, as a destructor
    // must not.
    std::filesystem::remove_all(path, ignored);
}

std::string TempDir::file(const std::string& name, const std::string& content) const
{
    const std::string full = path + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Unsigned, because a negative char such as 0xff would index before the start of digits.
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0xF];
    }
    return text;
}

std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

namespace {

// Gives one event for each line, in order, so an index into the trace is also an index into the
// lines.
std::vector<Event> parse_trace(const std::vector<std::string>& lines)
{
    std::vector<Event> events;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        Event event;
        std::string first, second;
        words >> event.kind >> first >> second;
        // Base 0 reads both forms: "0x378" gives 888 and "1" gives 1. A word that is no number,
        // such as a path, gives 0.
        event.port = int(strtol(first.c_str(), nullptr, 0));
        if (event.kind == "write") {
            // Takes two digits at a time, so "0a20" becomes a newline and a space; an odd last
            // digit is dropped.
            for (size_t i = 0; i + 1 < second.size(); i += 2)
                event.bytes += char(strtol(second.substr(i, 2).c_str(), nullptr, 16));
        } else {
            event.value = int(strtol(second.c_str(), nullptr, 0));
        }
        events.push_back(event);
    }
    return events;
}

bool is_access(const std::string& line)
{
    return line.starts_with("out ") || line.starts_with("in ") || line.starts_with("set ") || line.starts_with("get ");
}

} // namespace

size_t Traced::accesses() const
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += is_access(line);
    return n;
}

std::string Traced::last_access() const
{
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (is_access(*line))
            return *line;
    return "";
}

std::vector<std::string> Traced::access_lines() const
{
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (is_access(line))
            kept.push_back(line);
    return kept;
}

std::vector<std::string> Traced::other_lines() const
{
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (!is_access(line))
            kept.push_back(line);
    return kept;
}

Traced run_traced(const std::vector<std::string>& args, Output output, const std::vector<std::string>& environment)
{
    TempDir dir;
    const std::string trace = dir.path + "/trace";
    // The simulator creates the trace as current_user, and TempDir's folder admits only its owner.
    if (current_user.uid != uid_t(-1) && chown(dir.path.c_str(), current_user.uid, current_user.gid) != 0)
        throw std::runtime_error("chown " + dir.path);
    // The trace does not exist yet, so reachable() leaves its path alone. These options precede
    // args because args ends with the program and its own arguments.
    std::vector<std::string> argv = {EUROCHIP_SIM, "--trace", trace};
    argv.insert(argv.end(), args.begin(), args.end());
    Traced traced;
    traced.run = run(argv, output, environment);
    // Read once the run is over and before dir removes the file on return.
    traced.lines = read_lines(trace);
    traced.trace = parse_trace(traced.lines);
    return traced;
}

} // namespace runner
