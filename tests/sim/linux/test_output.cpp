// SPDX-License-Identifier: GPL-2.0-or-later
// The program's standard output as the trace shows it: every byte that reached the simulator's
// own output, once, in order with the port accesses, by whatever call or fd it went out.
#include "runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <string>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using runner::Output;
using Lines = std::vector<std::string>;

std::string text(const std::string& route)
{
    return route + " " + std::string(150, '.') + "\n";
}

std::string write_line(const std::string& bytes)
{
    return "write 1 " + runner::hex(bytes);
}

// Where one write line ends and the next begins is the relay's affair: the bytes between two
// other lines count, as one line.
Lines merged(const Lines& lines)
{
    const std::string prefix = "write 1 ";
    Lines kept;
    for (const std::string& line : lines) {
        if (line.starts_with(prefix) && !kept.empty() && kept.back().starts_with(prefix))
            kept.back() += line.substr(prefix.size());
        else
            kept.push_back(line);
    }
    return kept;
}

// The probe's 32-bit routes need int 0x80, which this test tries itself: never decided from
// what the simulator does.
bool has_int80()
{
    long rc;
    asm volatile("int $0x80" : "=a"(rc) : "a"(20L) : "memory"); // getpid
    return rc == getpid();
}

struct Route {
    const char* name;
    Output output = Output::Pipe;
    std::string out;      // what the simulator's standard output received
    Lines lines;          // the trace
    std::string results;  // what the probe's two writes returned, as it prints them
};

std::vector<Route> routes()
{
    std::vector<Route> table;
    for (const char* name : {"write", "dup", "dupfd", "writev", "pwritev2", "sendfile", "splice", "io_submit",
                             "write32", "writev32"}) {
        const Lines lines = {write_line(text(name)), "out 0x378 0x5a", write_line(text(name) + "after\n"), "exit 0"};
        table.push_back({name, Output::Pipe, text(name) + text(name) + "after\n", lines,
                         std::to_string(text(name).size()) + " " + std::to_string(text(name).size()) + "\n"});
    }
    // On a terminal, the program's is a terminal too; the real one shows the line ends its way.
    const std::string dup = text("dup") + text("dup") + "after\n";
    std::string shown;
    for (char c : dup)
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    table.push_back({"dup", Output::Terminal, shown,
                     {write_line(text("dup")), "out 0x378 0x5a", write_line(text("dup") + "after\n"), "exit 0"},
                     std::to_string(text("dup").size()) + " " + std::to_string(text("dup").size()) + "\n"});
    // fd 1 made a file of the program's: none of it reached the simulator's output.
    table.push_back({"dup2", Output::Pipe, "", {"out 0x378 0x5a", "exit 0"}, "10 10\n"});
    // The real output takes 100 of 157 bytes, then refuses: the program sees the same.
    table.push_back({"write", Output::NearLimit, text("write").substr(0, runner::kNearLimit),
                     {write_line(text("write").substr(0, runner::kNearLimit)), "out 0x378 0x5a", "exit 0"},
                     std::to_string(runner::kNearLimit) + " -27\n"});
    for (const char* name : {"writev", "pwritev2", "writev32"})
        table.push_back({name, Output::Full, "", {"out 0x378 0x5a", "exit 0"}, "-28 -28\n"});
    // No standard output at all: nothing goes anywhere else, the trace file least of all.
    table.push_back({"write", Output::Closed, "", {"out 0x378 0x5a", "exit 0"}, "-9 -9\n"});
    return table;
}

} // namespace

void expect_traced(const Route& route)
{
    SCOPED_TRACE(std::string(route.name) + (route.output == Output::Pipe ? "" : ", another output"));
    const runner::Traced traced = runner::run_traced({PROBE, "emit", route.name}, route.output);
    EXPECT_EQ(traced.run.status, 0) << traced.run.err;
    EXPECT_EQ(traced.run.out, route.out);
    EXPECT_EQ(merged(traced.lines), route.lines);
    EXPECT_TRUE(traced.run.err.starts_with(route.results)) << traced.run.err;
}

bool thirty_two_bit(const Route& route)
{
    return std::string(route.name).ends_with("32");
}

TEST(StandardOutput, EveryByteOutIsTracedOnceInOrder)
{
    for (const Route& route : routes())
        if (!thirty_two_bit(route))
            expect_traced(route);
}

TEST(StandardOutput, TheSameByThe32BitSystemCalls)
{
    if (!has_int80())
        GTEST_SKIP() << "no 32-bit system calls (int 0x80) on this kernel";
    for (const Route& route : routes())
        if (thirty_two_bit(route))
            expect_traced(route);
}

// A write the real output refuses ends the program as it would without the simulator, by the
// signal at its default action: SIGPIPE for a reader gone, SIGXFSZ past the file size limit.
TEST(StandardOutput, ARefusedWriteSignalsTheProgramAsTheKernelWould)
{
    const struct {
        const char* name;
        Output output;
        int signal;
    } cases[] = {{"a closed pipe", Output::ClosedPipe, SIGPIPE}, {"the file size limit", Output::NearLimit, SIGXFSZ}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const runner::Traced traced = runner::run_traced({"/bin/echo", std::string(2 * runner::kNearLimit, '.')}, c.output);
        EXPECT_EQ(traced.run.status, 128 + c.signal) << traced.run.err;
        ASSERT_FALSE(traced.lines.empty());
        EXPECT_EQ(traced.lines.back(), "signal " + std::to_string(c.signal));
    }
}

// Each line goes out as it is made: the simulator killed outright leaves the trace so far. (The
// program itself cannot kill it: the simulator is outside the program's pid namespace.)
TEST(StandardOutput, TheTraceSurvivesTheSimulatorKilled)
{
    runner::TempDir dir;
    const std::string trace = dir.path + "/trace";
    const Lines expected = {write_line("before\n"), "out 0x378 0x5a"};
    const pid_t simulator = fork();
    ASSERT_GE(simulator, 0);
    if (simulator == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(EUROCHIP_SIM, EUROCHIP_SIM, "--trace", trace.c_str(), PROBE, "wait-forever", nullptr);
        _exit(127);
    }
    // Once the access is traced, the program waits for ever: the simulator is killed there.
    while (runner::read_lines(trace) != expected)
        usleep(10000);
    kill(simulator, SIGKILL);
    int status = 0;
    waitpid(simulator, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(runner::read_lines(trace), expected);
}

// What passes through is never held whole: 512 MiB in one write cost the simulator no more
// than a few of its buffers.
TEST(StandardOutput, MemoryStaysBoundedWhateverTheProgramWrites)
{
    const runner::Result small = runner::run({EUROCHIP_SIM, PROBE, "flood", "1"}, Output::Null);
    const runner::Result large = runner::run({EUROCHIP_SIM, PROBE, "flood", "512"}, Output::Null);
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(large.status, 0) << large.err;
    EXPECT_LT(large.max_rss_kb, small.max_rss_kb + 16 * 1024) << "from " << small.max_rss_kb << " KiB";
}

// Another writer of the program's keeps the relay busy: a write waits for its own bytes to go
// out, not for the other's to end. Read slowly, so that the relay is behind, not the program.
TEST(StandardOutput, AWriteWaitsForItsOwnBytesNotForAnotherWriter)
{
    const runner::Result run = runner::run({EUROCHIP_SIM, PROBE, "beside-flood", "32"}, Output::SlowPipe);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.size(), (32u << 20) + 10 * 5 + 6);
    // The ten lines went out amid the flood: some of it comes after the last.
    const size_t last = run.out.rfind("line\n");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(run.out.find('\0', last), std::string::npos) << "the lines waited for the flood's end";
}

namespace {

// The simulator run with its standard output on out and its standard error on err, neither
// ever read, and sent sig once stalled() says its output is held up: its status once it ended.
int end_on_signal(const std::vector<std::string>& args, int out, int err, int sig, bool (*stalled)(int), int watched)
{
    std::vector<std::string> argv = {EUROCHIP_SIM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (const std::string& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(out, 1);
        dup2(err, 2);
        close_range(3, ~0u, 0);
        for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
            signal(s, SIG_DFL);
        execv(raw[0], raw.data());
        _exit(127);
    }
    while (!stalled(watched))
        usleep(10000);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A pipe nobody reads, full.
bool pipe_full(int end)
{
    int queued = 0;
    return ioctl(end, FIONREAD, &queued) == 0 && queued >= fcntl(end, F_GETPIPE_SZ);
}

// A terminal whose output was stopped, as its master in packet mode says.
bool terminal_stopped(int master)
{
    pollfd polled = {master, POLLIN | POLLPRI, 0};
    char packet[64];
    return poll(&polled, 1, 0) == 1 && read(master, packet, sizeof packet) > 0 && (packet[0] & TIOCPKT_STOP);
}

} // namespace

// Its real output held up (a consumer that stopped reading; a terminal told to stop, by the
// program itself): the program's writes wait, as they would without the simulator, but a
// SIGTERM or SIGINT to the simulator ends the run all the same (a run that never ended would
// be the test's timeout).
TEST(StandardOutput, AStalledOutputKeepsNoSignalOut)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        int unread[2];
        ASSERT_EQ(pipe(unread), 0);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        EXPECT_EQ(end_on_signal({PROBE, "flood", "8"}, unread[1], null, sig, pipe_full, unread[1]), 128 + sig)
            << "a consumer that stopped reading";
        close(unread[0]);
        close(unread[1]);

        int master, slave, packets = 1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(ioctl(master, TIOCPKT, &packets), 0);
        EXPECT_EQ(end_on_signal({PROBE, "stop-terminal", "256"}, slave, slave, sig, terminal_stopped, master), 128 + sig)
            << "a terminal stopped by TCOOFF";
        close(slave);
        close(master);
        close(null);
    }
}

namespace {

// The simulator run with standard output on out and standard error on err (-1: a pipe the test
// reads, each), no other fd, the file size limit at limit bytes (0: none) and SIGPIPE and
// SIGXFSZ at their default action, as a shell leaves them: its status and what it said.
runner::Result run_plainly(const std::vector<std::string>& args, int out, int err, long limit)
{
    std::vector<std::string> argv = {EUROCHIP_SIM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (const std::string& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    int said[2], listed[2];
    if (pipe(said) != 0 || pipe(listed) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(out >= 0 ? out : listed[1], 1);
        dup2(err >= 0 ? err : said[1], 2);
        close_range(3, ~0u, 0);
        if (limit) {
            const rlimit size = {rlim_t(limit), rlim_t(limit)};
            setrlimit(RLIMIT_FSIZE, &size);
        }
        for (int s : {SIGPIPE, SIGXFSZ})
            signal(s, SIG_DFL);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(said[1]);
    close(listed[1]);
    runner::Result result;
    char chunk[512];
    for (ssize_t got; (got = read(listed[0], chunk, sizeof chunk)) > 0;)
        result.out.append(chunk, size_t(got));
    for (ssize_t got; (got = read(said[0], chunk, sizeof chunk)) > 0;)
        result.err.append(chunk, size_t(got));
    close(said[0]);
    close(listed[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace

// The simulator's own writes meet what the program's do, a shell's SIGPIPE and SIGXFSZ at their
// default action: its output and standard error a pipe whose reader has gone (eurochip-sim
// eurochip 2>&1 | head -c1), and a file size limit of 1 KiB (ulimit -f 1) that its trace passes
// and the program's output reaches. It lives, and ends with the program's status or its own.
TEST(StandardOutput, TheSimulatorOutlivesItsOwnWritesRefused)
{
    runner::TempDir dir;
    int gone[2];
    ASSERT_EQ(pipe(gone), 0);
    close(gone[0]);
    const runner::Result closed = run_plainly({"--trace", dir.path + "/closed", EUROCHIP}, gone[1], gone[1], 0);
    close(gone[1]);
    EXPECT_EQ(closed.status, 1) << "eurochip's own status: its listing could not be written";
    EXPECT_EQ(runner::read_lines(dir.path + "/closed").back(), "exit 1");

    const std::string listing = dir.path + "/listing";
    const int out = open(listing.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_EQ(write(out, std::string(1000, 'x').data(), 1000), 1000);
    const runner::Result limited = run_plainly({"--trace", dir.path + "/trace", EUROCHIP}, out, -1, 1024);
    close(out);
    EXPECT_EQ(limited.status, 125) << limited.err;
    EXPECT_NE(limited.err.find("eurochip-sim: " + dir.path + "/trace: the trace could not be written in full (File too "
                               "large)\n"),
              std::string::npos)
        << limited.err;
    EXPECT_NE(limited.err.find("652 port accesses"), std::string::npos) << limited.err;
    struct stat file;
    ASSERT_EQ(stat(listing.c_str(), &file), 0);
    EXPECT_EQ(file.st_size, 1024) << "the program's output went as far as the limit, then EFBIG";
}

// Of the simulator's fds the program has 0 to 2 alone, on a pipe and on a terminal: its own
// pipe or terminal, its listener, its trace are none of the program's.
TEST(StandardOutput, TheProgramHasOnlyItsStandardFds)
{
    runner::TempDir dir;
    EXPECT_EQ(run_plainly({"--trace", dir.path + "/trace", PROBE, "fds"}, -1, -1, 0).out, "fds 0 1 2\nafter\n");
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(run_plainly({PROBE, "fds"}, slave, -1, 0).status, 0);
    close(slave);
    std::string shown;
    char chunk[256];
    for (ssize_t got; (got = read(master, chunk, sizeof chunk)) > 0;)
        shown.append(chunk, size_t(got));
    close(master);
    EXPECT_EQ(shown, "fds 0 1 2\r\nafter\r\n");
}

// The program closes its standard output, so that the pipe has no writer of its own left, and
// opens it again: what it writes then is relayed all the same. On a terminal, the program's
// terminal is one it may open again.
TEST(StandardOutput, TheRelayOutlivesTheEndOfThePipe)
{
    const std::string expected = "before\n" + std::string(200 << 10, 'y') + "after\n";
    std::string shown; // as the real terminal shows it
    for (char c : expected)
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const Output output : {Output::Pipe, Output::Terminal}) {
        SCOPED_TRACE(output == Output::Pipe ? "a pipe" : "a terminal");
        const runner::Traced traced = runner::run_traced({PROBE, "reopen-stdout", "200"}, output);
        EXPECT_EQ(traced.run.status, 0) << traced.run.err;
        const std::string& out = output == Output::Pipe ? expected : shown;
        EXPECT_EQ(traced.run.out.size(), out.size());
        EXPECT_EQ(traced.run.out == out, true);
        std::string traced_out;
        for (const runner::Event& event : traced.trace)
            if (event.kind == "write")
                traced_out += event.bytes;
        EXPECT_EQ(traced_out == expected, true);
    }
}
