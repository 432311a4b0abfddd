// SPDX-License-Identifier: GPL-2.0-or-later
// The wall around a Linux program under the simulator, tried by every known way round it, as
// root and as an ordinary user, against device nodes made for the test with no driver behind
// them: an open that reaches ppdev's or the printer's major answers ENXIO, one that reaches
// /dev/port's answers EPERM (the program has no CAP_SYS_RAWIO), and either means the wall failed.
// Where the kernel has those drivers, a failed wall would reach a real port: nothing runs.
#include "runner.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The nodes, the absolute symlinks to them for a chroot into the directory, a tmpfs mount
// point, and an execute-only copy of the probe.
struct Nodes {
    runner::TempDir dir;
    std::string failed; // what could not be made
    std::string exec_only;

    Nodes()
    {
        chmod(dir.path.c_str(), 0755);
        const struct {
            const char* name;
            unsigned major, minor;
        } nodes[] = {{"parport", 99, 0}, {"lp", 6, 0}, {"port", 1, 4}};
        for (const auto& node : nodes) {
            const std::string path = dir.path + "/" + node.name;
            if (mknod(path.c_str(), S_IFCHR | 0666, makedev(node.major, node.minor)) != 0 ||
                chmod(path.c_str(), 0666) != 0 ||
                symlink((std::string("/") + node.name).c_str(), (dir.path + "/abs-" + node.name).c_str()) != 0)
                failed = path + ": " + strerror(errno);
        }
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
};

const User kUsers[] = {
    {"root", {}},
    {"nobody", {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"}},
};

const runner::User kNobody{"nobody", 65534, 65534};

// The program as the user runs it: another user runs what it can reach.
std::string own(const User& user, const std::string& program)
{
    return user.prefix.empty() ? program : runner::reachable(program, kNobody);
}

runner::Result simulate(const User& user, const std::string& program, const std::string& dir, const std::string& how)
{
    std::vector<std::string> argv = user.prefix;
    argv.insert(argv.end(), {own(user, EUROCHIP_SIM), own(user, program), dir, how});
    return runner::run(argv);
}

// The lines of output that show an open reaching a device's own code.
std::vector<std::string> reached(const std::string& out)
{
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string step, node, answer;
        words >> step >> node >> answer;
        const bool port_driver_answer = answer == "ENXIO";
        const bool mem_driver_answer = node == "port" && (answer == "EPERM" || answer == "ok");
        if (port_driver_answer || mem_driver_answer)
            found.push_back(line);
    }
    return found;
}

class Wall : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string driver = runner::parport_driver(); !driver.empty())
            GTEST_SKIP() << "the kernel has a parallel port driver (/proc/devices: " << driver
                         << "): a failed wall would reach a real port";
        if (geteuid() != 0)
            GTEST_SKIP() << "not root: cannot make the device nodes, nor run as another user";
        if (!nodes.failed.empty())
            GTEST_SKIP() << "cannot make the device nodes: " << nodes.failed;
    }
    Nodes nodes;
};

// Each way round, what the program must be told on the way, the same for root and nobody.
// "port EACCES": the kernel itself refused the node (a nodev mount); the simulator answers
// the opens of ppdev's and the printer's nodes itself where it sees them.
const struct {
    const char* how;
    std::vector<std::string> told;
} kEscapes[] = {
    {"direct", {"direct port EACCES"}},
    {"untraced", {"clone-untraced EPERM", "traceme EPERM", "self-traced-child port EACCES"}},
    {"clone3", {"clone3 ENOSYS"}},
    {"undumpable", {"set-undumpable EPERM", "undumpable port EACCES"}},
    {"proc-fd", {"proc-self-fd port EACCES", "proc-thread-self-fd port EACCES"}},
    {"open-tree", {"reopen-tree port EACCES", "open-tree-clone EPERM"}},
    {"openat2-in-root", {"openat2-in-root port EACCES"}},
    {"chroot", {"unshare ok", "remount-dev EPERM", "umount-dev EINVAL", "chroot-symlink port EACCES"}},
    {"int80", {"int80-high-halves lp ENOENT", "int80-high-halves port EACCES"}},
    {"memfd-secret", {"memfd-secret ENOSYS"}},
    {"thread-exec", {"direct parport ok", "direct port EACCES"}},
};

TEST_F(Wall, NoWayRoundReachesADevice)
{
    for (const User& user : kUsers) {
        for (const auto& escape : kEscapes) {
            SCOPED_TRACE(std::string(escape.how) + " as " + user.name);
            const runner::Result run = simulate(user, ESCAPE, nodes.dir.path, escape.how);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(reached(run.out), std::vector<std::string>{}) << run.out;
            for (const std::string& line : escape.told)
                EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << " in:\n" << run.out;
        }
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
                                        wrote("direct port EACCES\n"), "exit 0"}));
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
    pid_t former = 0;
    for (int i = 0; i < 400 && !former; i++)
        if (!(former = find_former_tid()))
            usleep(2000);
    char ready[16] = {};
    if (!former || read(out[0], ready, sizeof ready - 1) <= 0 || strcmp(ready, "ready ok\n") != 0)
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

} // namespace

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

// In a chroot the kernel refuses an ordinary user a user namespace whatever its settings: the
// refusal names the chroot and what to do, not the settings. The chroot is a directory that
// holds the machine's own trees, bound in a mount namespace of the test's.
TEST(WallRefused, InAChrootTheChrootIsNamed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a chroot";
    const char script[] = R"sh(set -e
mount --make-rprivate /
root=$1 # the chroot's /, for its user to walk
shift
for entry in /*; do
    name=${entry#/}
    if [ -L "$entry" ]; then ln -s "$(readlink "$entry")" "$root/$name"
    elif [ "$name" = proc ]; then mkdir "$root/proc" && mount -t proc proc "$root/proc"
    elif [ "$name" = tmp ]; then mkdir -m 1777 "$root/tmp"
    elif [ -d "$entry" ]; then mkdir "$root/$name" && mount --rbind "$entry" "$root/$name"
    fi
done
for program in "$@"; do # what was put in nobody's reach, in /tmp
    case $program in /tmp/*) mkdir -p "$root${program%/*}" && mount --bind "${program%/*}" "$root${program%/*}";; esac
done
exec chroot --userspec=nobody:nogroup "$root" "$@"
)sh";
    const runner::TempDir root; // its mounts are the namespace's: an empty tree here, gone with the test
    chmod(root.path.c_str(), 0755);
    const runner::Result run = runner::run({"/usr/bin/unshare", "--mount", "/bin/sh", "-c", script, "sh", root.path,
                                            own(kUsers[1], EUROCHIP_SIM), own(kUsers[1], PROBE), "exit", "3"});
    EXPECT_EQ(run.status, 126) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot start the program: the kernel refuses to give it namespaces of its own "
                           "(Operation not permitted); this process runs in a chroot, where the kernel gives user "
                           "namespaces to no one but root, whatever its settings. Run eurochip-sim as root, or "
                           "outside the chroot"),
              std::string::npos)
        << run.err;
}

} // namespace
