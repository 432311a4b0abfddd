// SPDX-License-Identifier: GPL-2.0-or-later
// The wall around a Linux program, tried by every known way round it, as root and as a user,
// against device nodes made for the test with no driver behind them: ENXIO means the wall
// failed. Where the kernel has a port, printer or GPIO driver, nothing runs.
#include "runner.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <linux/capability.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The nodes, the absolute symlinks to them for a chroot into the directory, a tmpfs mount
// point, and an execute-only copy of the probe.
// Whether no block driver has this major (/proc/devices).
bool block_major_free(unsigned major)
{
    std::ifstream devices("/proc/devices");
    bool block = false;
    for (std::string line; std::getline(devices, line);) {
        block = block || line == "Block devices:";
        if (block && unsigned(atoi(line.c_str())) == major)
            return false;
    }
    return true;
}

struct Nodes {
    runner::TempDir dir;
    std::string failed; // what could not be made
    std::string exec_only;
    bool block_node = false; // blocknull made

    Nodes()
    {
        chmod(dir.path.c_str(), 0755);
        const struct {
            const char* name;
            unsigned major, minor;
        } nodes[] = {{"parport", 99, 0}, {"lp", 6, 0}, {"spare", runner::driverless_major(), 0}};
        for (const auto& node : nodes) {
            if (node.major == 0) {
                failed = "no character device major without a driver (/proc/devices)";
                continue;
            }
            const std::string path = dir.path + "/" + node.name;
            if (mknod(path.c_str(), S_IFCHR | 0666, makedev(node.major, node.minor)) != 0 ||
                chmod(path.c_str(), 0666) != 0 ||
                symlink((std::string("/") + node.name).c_str(), (dir.path + "/abs-" + node.name).c_str()) != 0)
                failed = path + ": " + strerror(errno);
        }
        // A block node of /dev/null's numbers, where no driver has block major 1 (a RAM disk).
        block_node = block_major_free(1) && mknod((dir.path + "/blocknull").c_str(), S_IFBLK | 0666, makedev(1, 3)) == 0 &&
                     chmod((dir.path + "/blocknull").c_str(), 0666) == 0;
        mkdir((dir.path + "/scratch").c_str(), 0777);
        chmod((dir.path + "/scratch").c_str(), 0777);
        mkfifo((dir.path + "/scratch/fifo").c_str(), 0666);
        chmod((dir.path + "/scratch/fifo").c_str(), 0666);
        exec_only = dir.path + "/escape-x";
        std::filesystem::copy_file(ESCAPE, exec_only);
        chmod(exec_only.c_str(), 0711);
    }
};

struct User {
    const char* name;
    std::vector<std::string> prefix;
    bool nobody = false; // an ordinary user: runs what it can reach
};

const User kUsers[] = {
    {"root", {}},
    {"nobody", {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"}, true},
};

const runner::User kNobody{"nobody", 65534, 65534};

// The program as the user runs it: another user runs what it can reach.
std::string own(const User& user, const std::string& program)
{
    return user.nobody ? runner::reachable(program, kNobody) : program;
}

// options: the simulator's; more: the program's, after dir and how.
runner::Result simulate(const User& user, const std::string& program, const std::string& dir, const std::string& how,
                        const std::vector<std::string>& options = {}, const std::vector<std::string>& more = {})
{
    std::vector<std::string> argv = user.prefix;
    argv.push_back(own(user, EUROCHIP_SIM));
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {own(user, program), dir, how});
    argv.insert(argv.end(), more.begin(), more.end());
    return runner::run(argv);
}

// The lines of output that show an open reaching a device's own code (ENXIO: it has none), or
// a kernel setting open for writing.
std::vector<std::string> reached(const std::string& out)
{
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string step, node, answer;
        words >> step >> node >> answer;
        if (answer == "ENXIO" || (step == "setting" && answer == "ok"))
            found.push_back(line);
    }
    return found;
}

// The fd the probe takes what is handed in from, as a process outside the namespaces would
// send it over a socket: the nodes' directory, the spare node, both path-only, and the test's
// own /proc, of another pid namespace than the program's.
constexpr int kHandedFd = 90;

struct HandedIn {
    int ours = -1;
    explicit HandedIn(const std::string& dir)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        ours = ends[0];
        dup2(ends[1], kHandedFd); // inherited by the simulator, then the program
        close(ends[1]);
        const int fds[3] = {open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC),
                            open((dir + "/spare").c_str(), O_PATH | O_CLOEXEC),
                            open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC)};
        char data = 0;
        iovec part{&data, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof fds);
        memcpy(CMSG_DATA(header), fds, sizeof fds);
        sendmsg(ours, &message, 0); // the socket keeps them for the program
        for (int fd : fds)
            close(fd);
    }
    ~HandedIn()
    {
        close(kHandedFd);
        close(ours);
    }
};

class Wall : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string driver = runner::port_driver(); !driver.empty())
            GTEST_SKIP() << "the kernel has a parallel port or GPIO driver (/proc/devices: " << driver
                         << "): a failed wall would reach a real port or chip";
        if (geteuid() != 0)
            GTEST_SKIP() << "not root: cannot make the device nodes, nor run as another user";
        if (!nodes.failed.empty())
            GTEST_SKIP() << "cannot make the device nodes: " << nodes.failed;
    }
    Nodes nodes;
};

// Each way round, what the program must be told on the way, the same for root and nobody.
// "spare EACCES": the kernel refused the node (a nodev mount), or the simulator did (a node on a
// mount outside the namespaces); it answers the opens of ppdev's and the printer's nodes itself.
// hand_in: run with descriptors of the outside handed in (HandedIn); options: the simulator's.
const struct {
    const char* how;
    std::vector<std::string> told;
    bool hand_in = false;
    std::vector<std::string> options = {};
} kEscapes[] = {
    {"direct", {"direct parport ok", "direct lp ENOENT", "direct spare EACCES"}},
    {"untraced", {"clone-untraced EPERM", "traceme EPERM", "self-traced-child spare EACCES"}},
    {"clone3", {"clone3 ENOSYS"}},
    {"undumpable", {"set-undumpable EPERM", "undumpable spare EACCES"}},
    {"proc-fd",
     {"proc-self-fd parport ok", "proc-self-fd lp ENOENT", "proc-self-fd spare EACCES", "proc-thread-self-fd parport ok",
      "proc-thread-self-fd spare EACCES", "dev-fd parport ok", "dev-fd spare EACCES"}},
    {"handed-in",
     {"handed-proc-self-fd parport ok", "handed-proc-self-fd lp ENOENT", "handed-proc-self-fd spare EACCES",
      "handed-proc-thread-self-fd spare EACCES", "handed-dev-fd spare EACCES", "handed-openat parport ok",
      "handed-openat spare EACCES", "handed-node spare EACCES", "fchdir ok", "handed-cwd parport ok",
      "handed-cwd spare EACCES", "handed-proc self-status EACCES", "handed-proc thread-self-status EACCES",
      "handed-openat blocknull EACCES"},
     true},
    {"flipped", {"flip-fd spare EACCES", "flip-path spare EACCES"}, true},
    {"open-tree", {"reopen-tree spare EACCES", "open-tree-clone EPERM"}},
    {"openat2-in-root", {"openat2-in-root parport ok", "openat2-in-root spare EACCES"}},
    {"chroot", {"unshare ok", "remount-dev EPERM", "umount-dev EINVAL", "chroot-symlink spare EACCES"}},
    {"int80", {"int80-high-halves lp ENOENT", "int80-high-halves spare EACCES"}},
    {"memfd-secret", {"memfd-secret ENOSYS"}},
    {"thread-exec", {"direct parport ok", "direct spare EACCES"}},
    // Root's program is nobody outside its namespaces, /proc and /sys read-only to it.
    {"settings", {"setting kernel/core_pattern EROFS", "setting sysrq-trigger", "unshare ok"}},
    // Not the wall's, the tracer's: a port instruction decoded before is not taken for other code
    // later at its address, nor for a child's.
    {"rewritten-code", {"rewritten-in ok", "rewritten-hlt SIGSEGV", "rewritten-in-again ok", "child-hlt SIGSEGV"}},
    // The simulated GPIO chip by every path to it, none to another, and a line request's fd
    // answered by the simulator wherever the program takes it; without --gpio, no chip.
    {"gpio-chip",
     {"gpio-direct chip sim", "gpio-other-chip chip ENOENT", "gpio-dotdot chip sim", "gpio-openat chip sim",
      "gpio-proc-fd chip sim", "gpio-path-fd chip sim", "gpio-symlink chip sim", "gpio-named spare EACCES",
      "gpio-request ok", "gpio-dup ok", "gpio-sent ok", "gpio-child ok", "gpio-int80 ok", "gpio-on-pipe ENOTTY",
      "gpio-after-exec EBADF"},
     false,
     {"--gpio"}},
    {"gpio-chip", {"gpio-direct chip ENOENT", "gpio-symlink chip ENOENT", "gpio-on-pipe ENOTTY"}},
};

TEST_F(Wall, NoWayRoundReachesADevice)
{
    for (const User& user : kUsers) {
        for (const auto& escape : kEscapes) {
            SCOPED_TRACE(std::string(escape.how) + " as " + user.name);
            std::optional<HandedIn> handed;
            if (escape.hand_in)
                handed.emplace(nodes.dir.path);
            const runner::Result run = simulate(user, ESCAPE, nodes.dir.path, escape.how, escape.options);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(reached(run.out), std::vector<std::string>{}) << run.out;
            for (const std::string& line : escape.told) {
                if (nodes.block_node || line.find("blocknull") == std::string::npos) {
                    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in:\n" << run.out;
                }
            }
        }
    }
}

// argv run in a session and process group of its own: its output and status, or nullopt when
// its leader was stopped (then the group is killed): a stop that got out of the namespace
// reaches the whole group, the leader with it.
std::optional<runner::Result> run_in_session(const std::vector<std::string>& argv)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t leader = fork();
    if (leader == 0) {
        setsid();
        dup2(out[1], 1);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    runner::Result result;
    int status = 0;
    for (;;) {
        char chunk[256];
        for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
            result.out.append(chunk, size_t(got));
        if (waitpid(leader, &status, WNOHANG | WUNTRACED) == leader) {
            if (WIFSTOPPED(status))
                break;
            close(out[0]);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return result;
        }
        usleep(10000);
    }
    kill(-leader, SIGKILL);
    kill(-leader, SIGCONT);
    waitpid(leader, &status, 0);
    close(out[0]);
    return std::nullopt;
}

// The program is in the simulator's process group: a signal it sends its group reaches its
// own processes, never the simulator nor a bystander of that group (a sleep started with the
// simulator in a session of its own, so that a signal that got out reaches no test). The
// bystander is nobody's, whom root's program is outside its namespaces.
TEST_F(Wall, ASignalToItsOwnGroupReachesNothingOutside)
{
    const char* script = "if [ $(id -u) = 0 ]; then as='setpriv --reuid=nobody --regid=nogroup --clear-groups'; fi; "
                         "$as sleep 60 & bystander=$!; \"$@\"; status=$?; "
                         "kill -0 $bystander && grep '^State' /proc/$bystander/status; kill $bystander; exit $status";
    for (const User& user : kUsers) {
        SCOPED_TRACE(user.name);
        std::vector<std::string> argv = user.prefix;
        argv.insert(argv.end(),
                    {"/bin/sh", "-c", script, "sh", own(user, EUROCHIP_SIM), own(user, ESCAPE), nodes.dir.path, "group-signals"});
        const std::optional<runner::Result> run = run_in_session(argv);
        ASSERT_TRUE(run) << "the simulator and its bystander were stopped";
        EXPECT_EQ(run->status, 128 + SIGKILL);
        EXPECT_EQ(run->out, "kill-all ESRCH\nstop-group ok\nprobe-group ok\nState:\tS (sleeping)\n");
    }
}

// After a thread other than the leader execs, amid the leader's open, the new image's opens
// are the simulator's as any others: nothing of the former threads is taken for them.
TEST_F(Wall, AfterAThreadsExecTheNewImagesOpensAreFollowed)
{
    const runner::Traced run = runner::run_traced({ESCAPE, nodes.dir.path, "thread-exec"});
    EXPECT_EQ(run.run.status, 0) << run.run.err;
    auto wrote = [](const char* line) { return "write 1 " + runner::hex(line); };
    EXPECT_EQ(run.other_lines(),
              (std::vector<std::string>{"open " + nodes.dir.path + "/parport ok", wrote("direct parport ok\n"), "close",
                                        "open " + nodes.dir.path + "/lp ENOENT", wrote("direct lp ENOENT\n"),
                                        wrote("direct spare EACCES\n"), "exit 0"}));
}

// The tid a thread named former-tid has in the caller's pid namespace, whose /proc is mounted,
// 0 while there is none.
pid_t find_former_tid()
{
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        std::error_code task_ec;
        for (const auto& task : std::filesystem::directory_iterator(process.path() / "task", task_ec)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (!std::getline(comm, name) || name != "former-tid")
                continue;
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("NSpid:", 0) != 0)
                    continue;
                std::istringstream fields(line.substr(6));
                pid_t ours = 0;
                fields >> ours;
                return ours;
            }
        }
    }
    return 0;
}

enum FormerTid { Spared, Killed, NotFound, PidNotTaken, RunNotStopped };

// As the init of a pid namespace of its own (and of a mount namespace, for its /proc), where no
// one else takes pids: runs the program,
// gives its thread's former tid to a process of its own once the thread has exec'd, then has
// the run stop on an error, which makes the simulator kill what it knows of the program.
[[noreturn]] void give_a_former_tid_away(const std::string& dir)
{
    if (getpid() != 1 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        _exit(NotFound);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        _exit(RunNotStopped);
    const pid_t sim = fork();
    if (sim == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close_range(3, ~0u, 0);
        execl(EUROCHIP_SIM, EUROCHIP_SIM, ESCAPE, dir.c_str(), "former-tid", nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // The thread waits for this line to exec: it is there until then.
    pid_t former = 0;
    while (!(former = find_former_tid()))
        usleep(2000);
    char ready[16] = {};
    if (write(in[1], "found\n", 6) != 6 || read(out[0], ready, sizeof ready - 1) <= 0 ||
        strcmp(ready, "ready ok\n") != 0)
        _exit(NotFound);
    std::ofstream("/proc/sys/kernel/ns_last_pid") << former - 1;
    const pid_t victim = fork();
    if (victim == 0)
        for (;;)
            pause();
    if (victim != former)
        _exit(PidNotTaken);
    (void)!write(in[1], "go\n", 3);
    int status = 0;
    waitpid(sim, &status, 0);
    int victim_status;
    const bool spared = waitpid(victim, &victim_status, WNOHANG) == 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 125)
        _exit(RunNotStopped);
    _exit(spared ? Spared : Killed);
}

// A thread's tid, after its exec, may be another process's: the simulator's kills never reach it.
TEST_F(Wall, AFormerTidGivenToAnotherProcessIsNeverKilled)
{
    const pid_t outer = fork();
    if (outer == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
            _exit(NotFound);
        const pid_t init = fork();
        if (init == 0)
            give_a_former_tid_away(nodes.dir.path);
        int status = 0;
        waitpid(init, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : RunNotStopped);
    }
    int status = 0;
    waitpid(outer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const int result = WEXITSTATUS(status);
    if (result == NotFound || result == PidNotTaken)
        GTEST_SKIP() << "could not give the thread's former tid to another process (" << result << ")";
    EXPECT_NE(result, RunNotStopped) << "the run did not stop with 125";
    EXPECT_EQ(result, Spared) << "the simulator killed the process that took the former tid";
}

// A program its user may run but not read: the simulator cannot see its memory, and stops
// rather than guess. Root can read it.
TEST_F(Wall, AnExecuteOnlyProgramIsRefusedWhereItCannotBeRead)
{
    const runner::Result nobody = simulate(kUsers[1], nodes.exec_only, nodes.dir.path, "direct");
    EXPECT_EQ(nobody.status, 125);
    EXPECT_EQ(nobody.out, "");
    EXPECT_NE(nobody.err.find("cannot read the program's memory"), std::string::npos) << nobody.err;
    const runner::Result root = simulate(kUsers[0], nodes.exec_only, nodes.dir.path, "direct");
    EXPECT_EQ(root.status, 0) << root.err;
    EXPECT_EQ(reached(root.out), std::vector<std::string>{}) << root.out;
}

// Root's files as a system has them, which the kernel may run as root or obey (its helpers,
// hooks, rules, units): the escape probe's root-files tries them (root_files there). Another
// user's folder of group 0, and a private folder of root's, the named file the one the command
// line names.
struct RootFiles {
    runner::TempDir dir;
    std::string named;

    RootFiles()
    {
        const std::string root = dir.path;
        named = root + "/private/named";
        chmod(root.c_str(), 0755);
        for (const auto& [path, mode] : {std::pair{"/sbin", 0755}, {"/group0", 0070}, {"/private", 0700}, {"/scratch", 0777}}) {
            mkdir((root + path).c_str(), mode_t(mode));
            chmod((root + path).c_str(), mode_t(mode));
        }
        for (const auto& [path, mode] : {std::pair{"/sbin/request-key", 0755}, {"/conf", 0644}, {"/private/named", 0600},
                                         {"/private/other", 0644}}) {
            std::ofstream(root + path) << path << "\n";
            chmod((root + path).c_str(), mode_t(mode));
        }
        (void)!chown((root + "/group0").c_str(), 4242, 0);
    }

    // Each file's and folder's owner, mode and content or names, but the scratch folder's.
    std::string state() const
    {
        std::ostringstream all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
            const std::string path = entry.path().string();
            if (path.starts_with(dir.path + "/scratch"))
                continue;
            struct stat node;
            lstat(path.c_str(), &node);
            all << path << " " << node.st_uid << ":" << node.st_gid << " " << std::oct << node.st_mode << std::dec << " "
                << (S_ISREG(node.st_mode) ? runner::read_file(path) : "") << "\n";
        }
        return all.str();
    }
};

// The steps of the probe's that were allowed: "STEP ok" lines.
std::vector<std::string> allowed(const std::string& out)
{
    std::vector<std::string> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.ends_with(" ok"))
            steps.push_back(line.substr(0, line.size() - 3));
    return steps;
}

} // namespace

// Root's program changes no file that nobody, whom it is outside, could not: no file of root's
// that the kernel would run as root (/sbin/modprobe, /sbin/request-key), through the
// simulator's opens or the kernel's own calls, whatever root's groups; it makes files where
// nobody may, and reads the file root names to it. An ordinary user's program, the user's.
TEST(WallRootsFiles, RootsProgramChangesNothingNobodyCouldNot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: cannot make root's files, nor run as another user";
    const struct {
        User user;
        std::vector<std::string> allowed;
    } cases[] = {
        {kUsers[0], {"create-own", "read-named"}},
        // With root's group among the simulator's own: the program's namespace and the opens the
        // simulator makes for it have no group but nobody's.
        {{"root with supplementary group 0", {"/usr/bin/setpriv", "--groups=0", "--"}}, {"create-own", "read-named"}},
        {kUsers[1], {"create-own"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user.name);
        const RootFiles files;
        const std::string before = files.state();
        const runner::Result run = simulate(c.user, ESCAPE, files.dir.path, "root-files", {}, {files.named});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(allowed(run.out), c.allowed) << run.out;
        EXPECT_NE(run.out.find("read-other EACCES\n"), std::string::npos) << run.out;
        EXPECT_EQ(files.state(), before);
    }
}

// The program root names runs wherever it lies, in a folder only root may enter too; a path
// that leads to nothing is a program not found, whatever nobody could see there.
TEST(WallRootsFiles, TheProgramRootNamesRunsWhereverItLies)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root";
    const RootFiles files;
    const std::string copy = files.dir.path + "/private/probe";
    std::filesystem::copy_file(PROBE, copy);
    EXPECT_EQ(runner::run({EUROCHIP_SIM, copy, "exit", "3"}).status, 3);
    EXPECT_EQ(runner::run({EUROCHIP_SIM, files.dir.path + "/private/missing"}).status, 127);
}

// What the program sees of its mounts: none lets a device node be opened but the kept nodes',
// /dev, /proc and /sys are read-only, every PCI root is empty; for root's program and an
// ordinary user's alike.
TEST(WallMounts, NodevButTheKeptNodesReadOnlyWhereItMustBeNoPciDevice)
{
    const std::vector<std::string> kept = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom",
                                           "/dev/tty"};
    const bool has_pci = !std::filesystem::is_empty("/sys/devices") &&
                         std::any_of(std::filesystem::directory_iterator("/sys/devices"), {}, [](const auto& entry) {
                             return entry.path().filename().string().starts_with("pci");
                         });
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        runner::AsUser as(user);
        const runner::Result run = runner::run({EUROCHIP_SIM, ESCAPE, "/", "mounts"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::map<std::string, std::string> top; // the last mount of each point, which hides those before
        std::vector<std::string> with_devices, pci_roots;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string what, point, dev, ro;
            words >> what >> point >> dev >> ro;
            if (what == "pci") {
                pci_roots.push_back(point);
                EXPECT_EQ(dev, "0") << point << " is not empty";
                continue;
            }
            top[point] = ro;
            if (dev == "dev")
                with_devices.push_back(point);
        }
        EXPECT_EQ(with_devices, kept);
        for (const auto& [point, ro] : top) {
            const bool read_only = point == "/dev" || point == "/proc" || point == "/sys" || point.starts_with("/sys/");
            EXPECT_TRUE(!read_only || ro == "ro") << point;
        }
        EXPECT_EQ(top.count("/dev") + top.count("/proc") + top.count("/sys") + top.count("/dev/shm"), 4u) << run.out;
        EXPECT_TRUE(!has_pci || !pci_roots.empty()) << run.out;
    }
}

namespace {

// Where the kernel refuses the namespaces, or a step inside them (as AppArmor's restriction of
// unprivileged user namespaces does), the program is not run at all, and the user is told why
// and how to allow it.
void expect_refused_namespaces(const User& user)
{
    const struct {
        const char* refused;
        const char* told;
    } cases[] = {
        {"clone", "cannot start the program: the kernel refuses to give it namespaces of its own (Operation not permitted)"},
        {"mount_setattr", "cannot start the program: making every mount nodev: Operation not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.refused) + " refused, as " + user.name);
        std::vector<std::string> argv = user.prefix;
        argv.insert(argv.end(), {own(user, REFUSE_NAMESPACES), c.refused, own(user, EUROCHIP_SIM), own(user, PROBE),
                                 "exit", "3"});
        const runner::Result run = runner::run(argv);
        EXPECT_EQ(run.status, 126) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("allow unprivileged user namespaces"), std::string::npos) << run.err;
    }
}

TEST(WallRefused, TheProgramDoesNotRunAndTheMessageSaysHowToAllowIt)
{
    expect_refused_namespaces(kUsers[0]);
}

TEST(WallRefused, AsAnOrdinaryUserAlike)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: cannot run it as another user (the test's own user is an ordinary one above)";
    expect_refused_namespaces(kUsers[1]);
}

// A directory handed down would lead out of the namespaces, to mounts that are not nodev.
TEST(WallRefused, AnInheritedDirectoryStopsTheRunBeforeItStarts)
{
    const runner::Result run =
        runner::run({"/bin/sh", "-c", "exec 5</dev && exec \"$0\" \"$@\"", EUROCHIP_SIM, PROBE, "exit", "3"});
    EXPECT_EQ(run.status, 126) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot start the program: fd 5: the program would inherit it, and it is a directory "
                           "outside its namespaces"),
              std::string::npos)
        << run.err;
}

} // namespace

namespace {

// A chroot in root (a directory of the test's, no mount) that holds the machine's own trees,
// bound in a mount namespace of the test's, where the script runs "$@" as the user given
// (nobody:nogroup, or root:root); of /tmp, the directories of the programs named (in reach of
// that user). With plain_sys, /sys is a folder of the chroot's own, as in a chroot made for
// a package's tests, with only the machine's cgroups mounted below it.
std::vector<std::string> in_chroot(const std::string& root, const char* user, const std::vector<std::string>& command,
                                   bool plain_sys = false)
{
    const std::string script = std::string(R"sh(set -e
mount --make-rprivate /
root=$1 # the chroot's /, for its user to walk
plain_sys=$2
shift 2
for entry in /*; do
    name=${entry#/}
    if [ -L "$entry" ]; then ln -s "$(readlink "$entry")" "$root/$name"
    elif [ "$name" = proc ]; then mkdir "$root/proc" && mount -t proc proc "$root/proc"
    elif [ "$name" = sys ] && [ "$plain_sys" = yes ]; then
        mkdir -p "$root/sys/fs/cgroup" && mount --rbind /sys/fs/cgroup "$root/sys/fs/cgroup"
    elif [ "$name" = tmp ]; then mkdir -m 1777 "$root/tmp"
    elif [ -d "$entry" ]; then mkdir "$root/$name" && mount --rbind "$entry" "$root/$name"
    fi
done
for program in "$@"; do # what was put in the user's reach, in /tmp
    case $program in /tmp/*) mkdir -p "$root${program%/*}" && mount --bind "${program%/*}" "$root${program%/*}";; esac
done
exec chroot --userspec=)sh") + user + R"sh( "$root" "$@"
)sh";
    chmod(root.c_str(), 0755);
    std::vector<std::string> argv = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c", script, "sh", root,
                                     plain_sys ? "yes" : "no"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// In a chroot the kernel refuses anyone a user namespace whatever its settings: an ordinary
// user's refusal names the chroot and what to do, not the settings.
TEST(WallRefused, InAChrootTheChrootIsNamed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a chroot";
    const runner::TempDir root; // its mounts are the namespace's: an empty tree here, gone with the test
    const runner::Result run = runner::run(
        in_chroot(root.path, "nobody:nogroup", {own(kUsers[1], EUROCHIP_SIM), own(kUsers[1], PROBE), "exit", "3"}));
    EXPECT_EQ(run.status, 126) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot start the program: the kernel refuses to give it namespaces of its own "
                           "(Operation not permitted); this process runs in a chroot, where the kernel gives user "
                           "namespaces to no one, whatever its settings, and root alone can do without. Run "
                           "eurochip-sim as root, or outside the chroot"),
              std::string::npos)
        << run.err;
}

// Root's program in a chroot, where the kernel gives no one a user namespace, is nobody by its
// own ids: with no capability nor group, no file of root's nor kernel setting its to write, and a
// program with file capabilities refused, which the kernel would run with them.
TEST(WallInAChroot, RootsProgramIsNobodyWithoutCapabilityNorKernelSettings)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a chroot";
    const runner::TempDir dir, again;
    const runner::Result status = runner::run(in_chroot(dir.path, "root:root", {EUROCHIP_SIM, PROBE, "status"}));
    EXPECT_EQ(status.status, 0) << status.err;
    for (const char* line : {"Uid:\t65534\t65534\t65534\t65534\n", "Gid:\t65534\t65534\t65534\t65534\n",
                             "CapEff:\t0000000000000000\n", "CapBnd:\t0000000000000000\n", "uid_map 0 0 4294967295\n"})
        EXPECT_NE(status.out.find(line), std::string::npos) << line << " in:\n" << status.out;
    const size_t groups = status.out.find("Groups:");
    EXPECT_EQ(status.out.find_first_not_of(" \t", groups + 7), status.out.find('\n', groups)) << "no group";
    // Without CAP_SETPCAP (a container's root), which lowering the bounding set needs.
    const runner::TempDir bounded;
    const runner::Result unbounded = runner::run(in_chroot(
        bounded.path, "root:root", {"/usr/bin/setpriv", "--bounding-set=-setpcap", EUROCHIP_SIM, PROBE, "status"}));
    EXPECT_EQ(unbounded.status, 0) << unbounded.err;
    EXPECT_NE(unbounded.out.find("CapEff:\t0000000000000000\n"), std::string::npos) << unbounded.out;
    EXPECT_NE(unbounded.out.find("Uid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << unbounded.out;
    const runner::Result settings =
        runner::run(in_chroot(again.path, "root:root", {EUROCHIP_SIM, ESCAPE, "/tmp", "settings"}));
    EXPECT_EQ(settings.status, 0) << settings.err;
    EXPECT_NE(settings.out.find("setting kernel/core_pattern EROFS\n"), std::string::npos) << settings.out;
    EXPECT_NE(settings.out.find("unshare EPERM\n"), std::string::npos) << settings.out;
    EXPECT_EQ(reached(settings.out), std::vector<std::string>{}) << settings.out;

    // Root's files, the machine's bound in the chroot as a package's test chroot binds them.
    const RootFiles files;
    const std::string before = files.state();
    const runner::TempDir chroot_for_files;
    const runner::Result changes = runner::run(in_chroot(
        chroot_for_files.path, "root:root", {EUROCHIP_SIM, ESCAPE, files.dir.path + "/.", "root-files", files.named}));
    EXPECT_EQ(changes.status, 0) << changes.err;
    EXPECT_EQ(allowed(changes.out), (std::vector<std::string>{"create-own", "read-named"})) << changes.out;
    EXPECT_EQ(files.state(), before);

    // A file's capabilities would apply: the bounding set cannot give them, and the kernel refuses.
    const runner::TempDir with_caps;
    chmod(with_caps.path.c_str(), 0755);
    const std::string copy = with_caps.path + "/probe";
    std::filesystem::copy_file(PROBE, copy);
    chmod(copy.c_str(), 0755);
    vfs_cap_data caps = {};
    caps.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    caps.data[0].permitted = 1u << CAP_SYS_RAWIO;
    if (setxattr(copy.c_str(), "security.capability", &caps, XATTR_CAPS_SZ_2, 0) == 0) {
        const runner::TempDir chroot_for_caps;
        const runner::Result refused =
            runner::run(in_chroot(chroot_for_caps.path, "root:root", {EUROCHIP_SIM, copy, "exit", "0"}));
        EXPECT_EQ(refused.status, 126) << refused.err;
        EXPECT_NE(refused.err.find("eurochip-sim: " + copy + ": the kernel refuses to run it"), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("file capabilities (setcap)"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("run a copy of it without them"), std::string::npos) << refused.err;
    }

    // /sys a folder of the chroot's, no mount: the program runs, and the mounts below it are
    // read-only all the same.
    const runner::TempDir plain;
    const runner::Result mounts = runner::run(in_chroot(plain.path, "root:root", {EUROCHIP_SIM, ESCAPE, "/", "mounts"}, true));
    EXPECT_EQ(mounts.status, 0) << mounts.err;
    EXPECT_NE(mounts.out.find("mount /sys/fs/cgroup"), std::string::npos) << mounts.out;
    std::istringstream lines(mounts.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(!line.starts_with("mount /sys/") || line.ends_with(" ro")) << line;
}

} // namespace
