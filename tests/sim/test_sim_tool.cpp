// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's own behaviour: what it refuses, what it emulates, and what the program it
// runs may not do.
#include "runner.h"
#include "readout.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

// The read-out cases come with their helpers; the builds of the program instantiate them.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReadOut);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProgramFault);

namespace {

runner::Result simulate(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {simulator()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runner::run(argv);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A capability set from /proc/<pid>/status, e.g. "CapEff:\t000001ffffffffff".
unsigned long long capability_set(const std::string& status, const std::string& name)
{
    const size_t at = status.find(name + ":");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0 : strtoull(status.c_str() + at + name.size() + 1, nullptr, 16);
}

constexpr int kCapSysRawio = 17;

using runner::Traced;

// The probe's steps on the parallel port device, then its trace without the output lines.
Traced probe_device(const std::vector<std::string>& options, const std::vector<std::string>& steps)
{
    std::vector<std::string> args = options;
    args.insert(args.end(), {PROBE, "do"});
    args.insert(args.end(), steps.begin(), steps.end());
    Traced traced = runner::run_traced(args);
    std::erase_if(traced.lines, [](const std::string& line) { return line.rfind("write ", 0) == 0; });
    return traced;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(CardFile, RefusedBeforeTheProgramStarts)
{
    runner::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"another character", "0101x\n", "line 1, column 5: unexpected character 'x'"},
        {"after comments and blanks", "# card\n\n01 10\n 01 2\n", "line 4, column 5: unexpected character '2'"},
        {"a listing's other text", "  Contenu de la carte :\n0101\n", "line 1, column 3: unexpected character 'C'"},
        {"no bits", "", "no bits"},
        {"only comments", "# nothing\n\n   \n", "no bits"},
        {"too many", std::string(4097, '1'), "line 1, column 4097: more than 4096 bits"},
        {"binary", std::string("01\0\1", 4), "a binary file"},
        {"31 hex digits", "ca3d69c2b0f11daee25b4e873729a5b\n", "line 1, column 1: unexpected character 'c'"},
        {"JSON that is not", "{\"bits\": \"01\",\n \"hex\" 5}", "line 2, column 8: not JSON"},
        {"JSON cut short", "{\"bits\": ", "not JSON, it ends too early"},
        {"JSON broken at a line end", "{\"b \n", "not JSON, at the end of line 1 ("},
        {"JSON with a number too large", "{\"reads\": 1" + std::string(400, '1') + "}", "not JSON that can be read here"},
        {"JSON bits of another digit", "{\"bits\": \"0120\"}", "a JSON card has only 0 and 1 in \"bits\", not '2'"},
        {"JSON without bits", "{\"verdict\": \"read\"}", "a JSON card has \"bits\" or \"hex\""},
        {"JSON hex of another digit", "{\"hex\": \"0g\"}", "a JSON card has its \"hex\" as a string"},
        {"JSON of too many bits", "{\"hex\": \"" + std::string(1025, 'f') + "\"}", "a JSON card holds 1 to 4096 bits"},
        {"an empty JSON object", "{}", "a JSON card has \"bits\" or \"hex\""},
        // Refused after a read of that much, before any of it is parsed.
        {"larger than any card file", "{\"bits\": \"01\", \"padding\": \"" + std::string(2 << 20, ' ') + "\"}",
         "larger than 1024 KiB, which no card file is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = dir.file("card.txt", c.content);
        const runner::Result run = simulate({"--card", card, PROBE, "out", "0x378", "0xf0"});
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, "eurochip-sim: " + card)) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_EQ(run.out, "") << "the program ran";
    }
    for (const std::string& path : {dir.path + "/missing", dir.path, std::string("/dev/zero")}) {
        const runner::Result run = simulate({"--card", path, PROBE, "exit", "0"});
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, "eurochip-sim: " + path + ": ")) << run.err;
    }
}

// A usage error: what is wrong on one line, then where the help is; nothing run.
TEST(Options, RefusedInOneLineAndTheWayToTheHelp)
{
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing operand: the PROGRAM to run"},
        {{"--bogus", PROBE}, "unrecognized option '--bogus'"},
        {{"--no", PROBE}, "option '--no' is ambiguous; possibilities: '--no-card' '--no-device' '--no-adapter' "
                          "'--no-port'"},
        {{"--trace-t=1", PROBE}, "option '--trace-times' doesn't allow an argument"},
        {{"-x", PROBE}, "invalid option -- 'x'"},
        {{"--quiet", "-xq", PROBE}, "invalid option -- 'x'"}, // its word not yet left behind
        {{"--card"}, "option '--card' requires an argument"},
        {{"--no-card=1", PROBE}, "option '--no-card' doesn't allow an argument"},
        {{"--signal", "INT@0", PROBE}, "invalid argument 'INT@0' for '--signal' (SIG@N: SIG a signal number or name, N a port access from 1 on)"},
        {{"--signal", "NOSUCH@3", PROBE}, "invalid argument 'NOSUCH@3' for '--signal' (SIG@N: SIG a signal number or name, N a port access from 1 on)"},
        {{"--signal", "INT", PROBE}, "invalid argument 'INT' for '--signal' (SIG@N: SIG a signal number or name, N a port access from 1 on)"},
        {{"--signal", "INT@3x", PROBE}, "invalid argument 'INT@3x' for '--signal' (SIG@N: SIG a signal number or name, N a port access from 1 on)"},
        {{"--card", "x", "--no-card", PROBE}, "options '--card' and '--no-card' exclude each other"},
        {{"--no-device", "--refuse-device", PROBE}, "options '--no-device' and '--refuse-device' exclude each other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const runner::Result run = simulate(c.args);
        EXPECT_EQ(run.status, 125);
        EXPECT_EQ(run.err, std::string("eurochip-sim: ") + c.message +
                               "\nTry 'eurochip-sim --help' for more information.\n");
        EXPECT_EQ(run.out, "");
    }
}

// The program's own options are its own: the simulator's end at PROGRAM.
TEST(Options, EndAtTheProgram)
{
    const runner::Result run = simulate({"/bin/sh", "-c", "exit 3", "--card"});
    EXPECT_EQ(run.status, 3) << run.err;
}

TEST(Options, SignalByNameOrNumber)
{
    for (const char* point : {"TERM@1", "SIGTERM@1", "term@1", "15@1"}) {
        SCOPED_TRACE(point);
        EXPECT_EQ(simulate({"--signal", point, PROBE, "out", "0x378", "0xf0"}).status, 128 + 15);
    }
}

TEST(ExitStatus, ThatOfTheProgramOrOfTheTool)
{
    runner::TempDir dir;
    const std::string not_executable = dir.file("plain", "#!/bin/sh\n");
    EXPECT_EQ(simulate({PROBE, "exit", "42"}).status, 42);
    EXPECT_EQ(simulate({dir.path + "/missing"}).status, 127);
    EXPECT_EQ(simulate({"no-such-program-on-the-path"}).status, 127);
    EXPECT_EQ(simulate({not_executable}).status, 126);
    EXPECT_EQ(simulate({dir.path}).status, 126);
}

TEST(Ports, OnlyThePortsByteAccessesAreEmulated)
{
    struct Case {
        std::vector<std::string> probe;
        const char* message;
    } cases[] = {
        {{"in", "0x380"}, "IN from port 0x380 at 0x"},
        {{"out", "0x377", "0"}, "OUT to port 0x377 at 0x"},
        {{"out", "0x77b", "0"}, "OUT to port 0x77b at 0x"},
        {{"in-imm"}, "IN from port 0x80 at 0x"},
        {{"out-imm"}, "OUT to port 0x80 at 0x"},
        {{"in-word", "0x379"}, "16- or 32-bit IN from port 0x379"},
        {{"out-long", "0x378"}, "16- or 32-bit OUT to port 0x378"},
        {{"insb", "0x379"}, "INS or OUTS on port 0x379"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {PROBE};
        args.insert(args.end(), c.probe.begin(), c.probe.end());
        const runner::Result run = simulate(args);
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, std::string("eurochip-sim: ") + c.message)) << run.err;
        EXPECT_EQ(run.out, "") << "the program went on";
    }
}

// By instruction, a standard PC's port: the control register keeps its six bits (the two top
// ones read 1), the status register takes no write, and where a port with EPP or ECP has more
// registers there is nothing. Turned to input, the data lines float: the card has no supply.
TEST(Ports, AWholeStandardParallelPort)
{
    struct Case {
        const char* name;
        Lines steps;
        std::string out;   // the probe's lines
        Lines accesses;    // the trace's
        std::string summary; // a part of the simulator's summary, or ""
    } cases[] = {
        {"the control register",
         {"outp=0x37a,0x05", "inp=0x37a", "outp=0x37a,0xff", "inp=0x37a"},
         "outp\ninp c5\noutp\ninp ff\n",
         {"out 0x37a 0x05", "in 0x37a 0xc5", "out 0x37a 0xff", "in 0x37a 0xff"},
         "read or wrote the control register (0x37a) in 4 accesses"},
        {"the status register and the EPP and ECP ones",
         {"outp=0x379,0x00", "instatus", "outp=0x37c,0x12", "inp=0x37c", "inp=0x37b", "inp=0x37f", "inp=0x778",
          "outp=0x77a,0x34", "inp=0x77a"},
         "outp\ninstatus 80\noutp\ninp ff\ninp ff\ninp ff\ninp ff\noutp\ninp ff\n",
         {"out 0x379 0x00", "in 0x379 0x80", "out 0x37c 0x12", "in 0x37c 0xff", "in 0x37b 0xff", "in 0x37f 0xff",
          "in 0x778 0xff", "out 0x77a 0x34", "in 0x77a 0xff"},
         ""},
        // The sample card's first bit is 1: status 0x00 while powered.
        {"the data lines turned to input",
         {"out=0xf0", "instatus", "outp=0x37a,0x2c", "in", "instatus", "out=0xf6", "outp=0x37a,0x0c", "in",
          "instatus"},
         "out\ninstatus 00\noutp\nin ff\ninstatus 80\nout\noutp\nin f6\ninstatus 00\n",
         {"out 0x378 0xf0", "in 0x379 0x00", "out 0x37a 0x2c", "in 0x378 0xff", "in 0x379 0x80", "out 0x378 0xf6",
          "out 0x37a 0x0c", "in 0x378 0xf6", "in 0x379 0x00"},
         "the data lines were turned to input 1 time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Traced traced = probe_device({}, c.steps);
        EXPECT_EQ(traced.run.out, c.out + "after\n") << traced.run.err;
        EXPECT_EQ(traced.access_lines(), c.accesses);
        EXPECT_TRUE(contains(traced.run.err, c.summary)) << traced.run.err;
    }
    // Nothing at the address: the control register reads 0xff too.
    const Traced none = probe_device({"--no-port"}, {"outp=0x37a,0x05", "inp=0x37a"});
    EXPECT_EQ(none.run.out, "outp\ninp ff\nafter\n");
}

TEST(Ports, PrefixesAndThreadsAreFollowed)
{
    // The data register reads back what was written; the sample card's first bit is 1 (0x00).
    EXPECT_EQ(simulate({PROBE, "prefixed"}).out, "f0\nafter\n");
    EXPECT_EQ(simulate({PROBE, "out-in", "0x378", "0x5a"}).out, "5a\nafter\n");
    EXPECT_EQ(simulate({"--no-card", PROBE, "thread", "0x379"}).out, "00\nafter\n");
    EXPECT_EQ(simulate({PROBE, "thread", "0x379"}).out, "80\nafter\n"); // unpowered: line low
}

TEST(Ports, OtherFaultsReachTheProgram)
{
    EXPECT_EQ(simulate({PROBE, "segv"}).status, 128 + 11);
    EXPECT_EQ(simulate({PROBE, "kill-segv"}).status, 128 + 11);
}

// Its own SIGSTOP stops the program: the simulator lets it go on from the group-stop that
// follows, rather than leave it stopped for ever.
TEST(Ports, AStopOfTheProgramsOwnEndsAndItGoesOn)
{
    const runner::Result run = simulate({PROBE, "stop-self"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "after\n");
}

TEST(Ports, PermissionIsAnsweredNeverAskedOfTheKernel)
{
    // Root's own ioperm could say yes: an ordinary user's can only come from the simulator.
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        runner::AsUser as(user);
        const Traced granted = runner::run_traced({PROBE, "ioperm"});
        EXPECT_EQ(granted.run.out, "ioperm 0, iopl 0\nafter\n") << granted.run.err;
        EXPECT_EQ(Lines(granted.lines.begin(), granted.lines.begin() + 2), (Lines{"ioperm 0x378 2 1 ok", "iopl 3 ok"}));
        EXPECT_EQ(simulate({"--refuse-port", PROBE, "ioperm"}).out,
                  "ioperm Operation not permitted, iopl Operation not permitted\nafter\n");
    }
}

// The same through the 32-bit system call, where the kernel offers it; its other calls are the
// kernel's.
TEST(Ports, PermissionBy32BitCallsAlike)
{
    if (!runner::has_i386_syscalls())
        GTEST_SKIP() << "this kernel runs no i386 system calls (int 0x80): ioperm by them is not tested";
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        runner::AsUser as(user);
        EXPECT_EQ(simulate({PROBE, "getpid32"}).out, "getpid32 ok\nafter\n");
        EXPECT_EQ(simulate({PROBE, "ioperm32"}).out, "ioperm32 0\nafter\n");
        EXPECT_EQ(simulate({"--refuse-port", PROBE, "ioperm32"}).out, "ioperm32 -1\nafter\n");
    }
}

TEST(Ports, CardWarnings)
{
    const runner::Result partly = simulate({PROBE, "out", "0x378", "0x30"});
    EXPECT_TRUE(contains(partly.err, "warning: supply lines partly on in 1 write")) << partly.err;
    const runner::Result unpowered = simulate({PROBE, "out", "0x378", "0x06"});
    EXPECT_TRUE(contains(unpowered.err, "warning: clock or reset moved while the card was unpowered"))
        << unpowered.err;
    const runner::Result on = simulate({PROBE, "out", "0x378", "0xf0"});
    EXPECT_EQ(on.err, "eurochip-sim: 1 port access, 0 clock pulses, 0 bits presented, card left powered\n");
    // The control lines reach no card; the data lines turned to input and back do.
    const runner::Result turned = simulate({PROBE, "do", "out=0x30", "outp=0x37a,0x0d", "outp=0x37a,0x2d",
                                            "outp=0x37a,0x0d"});
    EXPECT_TRUE(contains(turned.err, "warning: supply lines partly on in 2 writes")) << turned.err;
    EXPECT_TRUE(contains(turned.err, "warning: the data lines were turned to input 1 time")) << turned.err;
    // --quiet: neither the summary nor its warnings; the program's own standard error stays.
    for (const char* quiet : {"--quiet", "-q"}) {
        EXPECT_EQ(simulate({quiet, PROBE, "out", "0x378", "0x30"}).err, "") << quiet;
        const runner::Result reads = simulate({quiet, "--no-card", EUROCHIP});
        EXPECT_EQ(reads.status, 3);
        EXPECT_TRUE(reads.err.starts_with("eurochip: all 128 bits read are 1")) << reads.err;
        EXPECT_FALSE(contains(reads.err, "eurochip-sim")) << reads.err;
    }
}

TEST(Privileges, NoCapabilityForTheProgramNoRawIoForTheSimulator)
{
    const runner::Result run = simulate({PROBE, "status"});
    ASSERT_EQ(run.status, 0) << run.err;
    const unsigned long long raw_io = 1ull << kCapSysRawio;
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(capability_set(run.out, set), 0u) << set;
    EXPECT_TRUE(contains(run.out, "NoNewPrivs:\t1")) << run.out;
    for (const char* set : {"parent CapPrm", "parent CapEff"})
        EXPECT_EQ(capability_set(run.out, set) & raw_io, 0u) << set;
    // Attaching to the simulator would give the program whatever the simulator holds.
    EXPECT_TRUE(contains(run.out, "seize EPERM")) << run.out;
    // Its own user namespace, its ids the simulator's user's; root's nobody's outside, whose
    // writes of kernel settings the kernel then refuses.
    const unsigned uid = geteuid();
    EXPECT_TRUE(contains(run.out, uid == 0 ? "uid_map 0 65534 1\n"
                                           : "uid_map " + std::to_string(uid) + " " + std::to_string(uid) + " 1\n"))
        << run.out;
}

// The bounding sets can only be lowered with CAP_SETPCAP, which root has.
TEST(Privileges, AsRootTheBoundingSetsToo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: the program run as root, and the bounding sets, are not tested";
    const runner::Result run = simulate({PROBE, "status"});
    ASSERT_EQ(run.status, 0) << run.err;
    const unsigned long long raw_io = 1ull << kCapSysRawio;
    EXPECT_EQ(capability_set(run.out, "CapBnd"), 0u);
    EXPECT_EQ(capability_set(run.out, "parent CapBnd") & raw_io, 0u);
}

// Started with CAP_SYS_RAWIO inheritable, the simulator gives that up as well.
TEST(Privileges, AnInheritableRawIoIsGivenUpToo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: cannot start the simulator with an inheritable set";
    const char* const setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0)
        GTEST_SKIP() << setpriv << " (util-linux) not found: a start with an inheritable set is not tested";
    const unsigned long long raw_io = 1ull << kCapSysRawio;
    const runner::Result inheriting = runner::run({setpriv, "--inh-caps=+sys_rawio", simulator(), PROBE, "status"});
    ASSERT_EQ(inheriting.status, 0) << inheriting.err;
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(capability_set(inheriting.out, set), 0u) << set;
    for (const char* set : {"parent CapInh", "parent CapPrm", "parent CapEff", "parent CapBnd"})
        EXPECT_EQ(capability_set(inheriting.out, set) & raw_io, 0u) << set;
}

// A file with capabilities of its own, as setcap gives them, cannot run with none.
TEST(Privileges, AProgramWithFileCapabilitiesIsRefusedWithWhatToDo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: cannot give a file capabilities";
    runner::TempDir dir;
    const std::string copy = dir.path + "/probe";
    std::filesystem::copy_file(PROBE, copy);
    chmod(copy.c_str(), 0755);
    vfs_cap_data caps = {};
    caps.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    caps.data[0].permitted = 1u << kCapSysRawio;
    if (setxattr(copy.c_str(), "security.capability", &caps, XATTR_CAPS_SZ_2, 0) != 0)
        GTEST_SKIP() << "no file capabilities on " << dir.path << ": " << strerror(errno);
    const runner::Result run = simulate({copy, "exit", "0"});
    EXPECT_EQ(run.status, 126);
    EXPECT_TRUE(contains(run.err, "eurochip-sim: " + copy + ": the kernel refuses to run it")) << run.err;
    EXPECT_TRUE(contains(run.err, "file capabilities (setcap)")) << run.err;
    EXPECT_TRUE(contains(run.err, "run a copy of it without them")) << run.err;
}

// A filter of the program's own may stop at any call with any data: calls are told apart by
// number, and a stop of no call the simulator follows ends the run.
TEST(Privileges, AFilterOfTheProgramsOwnChangesNothing)
{
    const Traced refused = runner::run_traced({"--refuse-port", PROBE, "own-filter", "ioperm"});
    EXPECT_EQ(refused.run.out, "ioperm EPERM\nafter\n") << refused.run.err;
    EXPECT_EQ(refused.lines.at(0), "ioperm 0x378 2 1 EPERM");
    // Without capabilities the kernel would refuse it too: only the simulator says yes.
    EXPECT_EQ(simulate({PROBE, "own-filter", "ioperm"}).out, "ioperm ok\nafter\n");

    // Its other ioctls are still the kernel's.
    EXPECT_EQ(simulate({PROBE, "own-filter", "ioctl"}).out, "ioctl ok\nafter\n");

    const runner::Result unknown = simulate({PROBE, "own-filter", "getppid"});
    EXPECT_EQ(unknown.status, 125);
    EXPECT_TRUE(contains(unknown.err, "which the simulator does not follow")) << unknown.err;
    EXPECT_EQ(unknown.out, "");

    const runner::Result x32 = simulate({PROBE, "x32"});
    EXPECT_EQ(x32.status, 125);
    EXPECT_TRUE(contains(x32.err, "of a foreign ABI")) << x32.err;

    // A listener of its own could let a call go on to the kernel, and io_uring has calls of
    // its own.
    EXPECT_EQ(simulate({PROBE, "bypass"}).out, "listener EPERM\nlistener EPERM\nio_uring ENOSYS\nafter\n");
}

// Characters pushed into the terminal would be read by the shell after the simulator ends.
TEST(Privileges, NothingIsTypedIntoTheTerminal)
{
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw); // each character readable at once
    runner::TempDir dir;
    const std::string out = dir.path + "/out";
    const pid_t pid = fork();
    if (pid == 0) {
        // The terminal is the program's controlling one, where TIOCSTI works.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        dup2(file, 2);
        execl(simulator().c_str(), simulator().c_str(), PROBE, "type", nullptr);
        _exit(127);
    }
    int wstatus;
    waitpid(pid, &wstatus, 0);
    EXPECT_EQ(runner::read_file(out), "TIOCSTI EPERM\nTIOCLINUX EPERM\nafter\n"
                                      "eurochip-sim: 0 port accesses, 0 clock pulses, 0 bits presented, "
                                      "card left unpowered\n");
    pollfd input = {slave, POLLIN, 0};
    EXPECT_EQ(poll(&input, 1, 0), 0) << "something arrived on the terminal's input";
    close(slave);
    close(master);
}

// One thread ends the program while another is stopped at a port fault: that is the
// program's own end, not the simulator's failure.
TEST(Ports, AThreadEndingTheProgramEndsItWithItsStatus)
{
    for (int n = 0; n < 20; n++) {
        const runner::Result run = simulate({PROBE, "exit-racing", "3"});
        ASSERT_EQ(run.status, 3) << "run " << n << ": " << run.err;
    }
}

TEST(Options, VersionAndHelp)
{
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const runner::Result run = simulate({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.starts_with("eurochip-sim " EUROCHIP_VERSION "\nCopyright (C) ")) << run.out;
        EXPECT_TRUE(contains(run.out, "License GPL-2.0-or-later")) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // Every option and every exit status of the simulator's own.
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const runner::Result run = simulate({option});
        EXPECT_EQ(run.status, 0);
        for (const char* word : {"--card FILE", "--no-card", "--refuse-port", "--no-device", "--refuse-device",
                                 "--signal SIG@N", "--trace FILE", "--vcd FILE", "-h, --help", "-V, --version",
                                 "125", "126", "127", "128+N"})
            EXPECT_TRUE(contains(run.out, word)) << word;
        EXPECT_EQ(run.err, "");
    }
}

// The simulator gave up: the trace says so last, with the status it exits with.
TEST(ToolErrors, AreTheTracesLastLine)
{
    const runner::Traced port = runner::run_traced({PROBE, "in", "0x380"});
    EXPECT_EQ(port.run.status, 125);
    EXPECT_EQ(port.lines, std::vector<std::string>{"tool-error 125"});
    const runner::Traced missing = runner::run_traced({"/nonexistent/program"});
    EXPECT_EQ(missing.run.status, 127);
    EXPECT_EQ(missing.lines, std::vector<std::string>{"tool-error 127"});
}

// A full disk under a trace longer than the simulator's buffer shows as it goes, not only at
// the close (the read-out's own, shorter trace: ReadOut.ATraceCutShortIsAToolFailure).
TEST(ToolErrors, ALongTraceCutShortSaysWhy)
{
    const runner::Result run = simulate({"--trace", "/dev/full", PROBE, "in-many", "20000"});
    EXPECT_EQ(run.status, 125);
    EXPECT_TRUE(contains(run.err, "eurochip-sim: /dev/full: the trace could not be written in full (No space left "
                                  "on device)"))
        << run.err;
}

// Run as root, the simulator writes its trace and waveform through a symbolic link only where
// the link cannot be another user's trap: its own link, or one to the link's owner's own file.
TEST(ToolErrors, AsRootALinkToAnotherUsersFileIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: the kernel keeps an ordinary user from other users' files";
    runner::TempDir dir;
    const std::string roots = dir.file("roots", "secret\n");
    chmod(roots.c_str(), 0600);
    const std::string nobodys = dir.path + "/nobodys", absent = dir.path + "/absent", made = dir.path + "/made";
    const struct {
        const char* link;
        std::string target;
        uid_t owner; // of the link
        bool written;
    } cases[] = {
        {"planted", roots, 65534, false},
        {"to-its-owners", nobodys, 65534, true},
        {"dangling", absent, 65534, false},
        {"roots-own", made, 0, true},
    };
    for (const auto& c : cases) {
        for (const char* option : {"--trace", "--vcd"}) {
            SCOPED_TRACE(std::string(option) + " " + c.link);
            unlink(made.c_str());
            dir.file("nobodys", "");
            ASSERT_EQ(chown(nobodys.c_str(), 65534, 65534), 0);
            const std::string link = dir.path + "/" + c.link;
            unlink(link.c_str());
            ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
            const runner::Result run = simulate({option, link, PROBE, "exit", "0"});
            EXPECT_EQ(run.status, c.written ? 0 : 125) << run.err;
            EXPECT_EQ(!runner::read_file(c.target).empty(), c.written || c.target == roots);
            EXPECT_EQ(runner::read_file(roots), "secret\n");
            EXPECT_NE(access(absent.c_str(), F_OK), 0) << "made through another user's link";
        }
    }
    const runner::Result planted = simulate({"--trace", dir.path + "/planted", PROBE, "exit", "0"});
    EXPECT_TRUE(contains(planted.err, "eurochip-sim: " + dir.path + "/planted: a symbolic link of another user's "
                                      "to a file not theirs, which the simulator run as root does not follow"))
        << planted.err;
}

TEST(Ports, AnLdtCodeSegmentIsRefused)
{
    if (!runner::has_ldt_code_segments())
        GTEST_SKIP() << "this kernel offers no LDT code segment (modify_ldt)";
    const runner::Result run = simulate({PROBE, "ldt"});
    EXPECT_EQ(run.status, 125);
    EXPECT_TRUE(contains(run.err, "code segment 0x7 is not a flat one of the kernel's")) << run.err;
}


TEST(Device, OpensOfAParallelPortDeviceAreTheSimulators)
{
    struct Case {
        std::vector<std::string> options;
        std::string path;
        std::string answer;
    } cases[] = {
        {{}, "/dev/parport0", "ok"},
        {{"--no-device"}, "/dev/parport0", "ENOENT"},
        {{"--refuse-device"}, "/dev/parport0", "EACCES"},
        {{}, "/dev/parport1", "ENOENT"},
        {{"--refuse-device"}, "/dev/parport1", "ENOENT"},
        {{}, "/dev/lp0", "ENOENT"},
        {{}, "/dev/../dev/parport0", "ok"},
        {{}, "/dev/parport0\nclose", "ENOENT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.options.empty() ? "" : " " + c.options[0]));
        const Traced traced = probe_device(c.options, {"open=" + c.path});
        EXPECT_EQ(traced.run.out, "open " + c.answer + "\nafter\n") << traced.run.err;
        std::string traced_path = c.path;
        if (size_t newline = traced_path.find('\n'); newline != std::string::npos)
            traced_path.replace(newline, 1, "\\x0a"); // never a line of its own
        EXPECT_EQ(traced.lines, (Lines{"open " + traced_path + " " + c.answer, "exit 0"}));
    }
    // Other opens are the kernel's, and not in the trace: among them a port's name in a
    // directory that is not /dev and does not exist.
    const Traced other = probe_device({}, {"open=/dev/null", "close"});
    EXPECT_EQ(other.run.out, "open ok\nclose ok\nafter\n");
    EXPECT_EQ(other.lines, (Lines{"exit 0"}));
    for (const char* path : {"/nonexistent/parport0", "/nonexistent/dev/parport0", "parport0"}) {
        SCOPED_TRACE(path);
        const Traced elsewhere = probe_device({}, {std::string("open=") + path});
        EXPECT_EQ(elsewhere.run.out, "open ENOENT\nafter\n");
        EXPECT_EQ(elsewhere.lines, (Lines{"exit 0"}));
    }
    EXPECT_EQ(simulate({"--no-device", "--refuse-device", PROBE, "exit", "0"}).status, 125);
}

// The probe's requests on the device, answered as the kernel's ppdev answers them; the accesses
// traced as the same accesses by instruction.
TEST(Device, RequestsAreAnsweredAsPpdevDoes)
{
    struct Case {
        const char* name;
        Lines steps;
        std::string out; // the probe's lines
        Lines lines;     // the trace, its writes left out
        const char* summary = ""; // a part of the simulator's summary line
    } cases[] = {
        {"claimed, it reads and writes the card",
         {"open=/dev/parport0", "claim", "wdata=0xf0", "rdata", "rstatus", "getmode", "getmodes", "setmode=256",
          "excl", "yield", "unknown", "read", "release", "close"},
         "open ok\nclaim ok\nwdata ok\nrdata f0\nrstatus 00\ngetmode 0x100\ngetmodes 0x43\nsetmode ok\n"
         "excl EINVAL\nyield ok\nunknown EINVAL\nread EINVAL\nrelease ok\nclose ok\n",
         {"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "in 0x378 0xf0", "in 0x379 0x00",
          "ioctl PPGETMODE ok", "ioctl PPGETMODES ok", "ioctl PPSETMODE ok", "ioctl PPEXCL EINVAL",
          "ioctl PPYIELD ok", "ioctl 0x709f EINVAL", "release ok", "close", "exit 0"},
         "3 port accesses"},
        {"unclaimed, it refuses data",
         {"open=/dev/parport0", "wdata=0xf0", "rdata", "rstatus", "release", "excl", "claim", "claim"},
         "open ok\nwdata EINVAL\nrdata EINVAL\nrstatus EINVAL\nrelease EINVAL\nexcl ok\nclaim ok\nclaim EINVAL\n",
         {"open /dev/parport0 ok", "ioctl PPWDATA EINVAL", "ioctl PPRDATA EINVAL", "ioctl PPRSTATUS EINVAL",
          "release EINVAL", "ioctl PPEXCL ok", "claim ok", "claim EINVAL", "exit 0"},
         "0 port accesses"},
        {"a child inherits it and its claim",
         {"open=/dev/parport0", "claim", "fork", "wdata=0xf0", "release", "close"},
         "open ok\nclaim ok\nwdata ok\nrelease ok\nclose ok\n",
         {"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "release ok", "close", "exit 0"}},
        // The device's number, once closed, is the next file's: not taken for the device.
        {"a pipe given a closed device's number",
         {"open=/dev/parport0", "claim", "rstatus", "close", "pipe", "rstatus", "claim"},
         "open ok\nclaim ok\nrstatus 80\nclose ok\npipe ok\nrstatus ENOTTY\nclaim ENOTTY\n",
         {"open /dev/parport0 ok", "claim ok", "in 0x379 0x80", "close", "ioctl PPRSTATUS ENOTTY", "claim ENOTTY",
          "exit 0"},
         "1 port access"},
        // So that none reaches a real device.
        {"on another fd they never reach the kernel",
         {"open=/dev/null", "claim", "wdata=0xf0", "rstatus", "release"},
         "open ok\nclaim ENOTTY\nwdata ENOTTY\nrstatus ENOTTY\nrelease ENOTTY\n",
         {"claim ENOTTY", "ioctl PPWDATA ENOTTY", "ioctl PPRSTATUS ENOTTY", "release ENOTTY", "exit 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Traced traced = probe_device({}, c.steps);
        EXPECT_EQ(traced.run.out, c.out + "after\n") << traced.run.err;
        EXPECT_EQ(traced.lines, c.lines);
        EXPECT_TRUE(contains(traced.run.err, c.summary)) << traced.run.err;
    }

    const Traced direct = probe_device({}, {"ioperm", "out=0xf0", "in", "instatus"});
    EXPECT_EQ(direct.run.out, "ioperm ok\nout\nin f0\ninstatus 00\nafter\n");
    EXPECT_EQ(direct.access_lines(), (Lines{"out 0x378 0xf0", "in 0x378 0xf0", "in 0x379 0x00"}));
}

// A request that succeeds becomes a call that returns 0: as an ordinary user, a call of the
// 64-bit table's number (getuid) would return the uid instead.
TEST(Device, ThirtyTwoBitRequestsAreAnsweredAlike)
{
    if (!runner::has_i386_syscalls())
        GTEST_SKIP() << "this kernel runs no i386 system calls (int 0x80)";
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        runner::AsUser as(user);
        const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "wdata32=0x0f", "rdata32", "release",
                                                "rdata32"});
        EXPECT_EQ(traced.run.out, "open ok\nclaim ok\nwdata32 0\nrdata32 0f\nrelease ok\nrdata32 -22\nafter\n")
            << traced.run.err;
        EXPECT_EQ(traced.lines, (Lines{"open /dev/parport0 ok", "claim ok", "out 0x378 0x0f", "in 0x378 0x0f",
                                       "release ok", "ioctl PPRDATA EINVAL", "exit 0"}));
    }
}

// The kernel closes a device opened with O_CLOEXEC at exec, and its number may then be another
// file's; one opened without it stays the device, claimed or not.
TEST(Device, ExecForgetsItOnlyWhenOpenedCloseOnExec)
{
    // The device is the second fd freed at exec, which the loader's own opens and closes of
    // the lowest free one leave alone; the second open after it takes that number.
    const Traced closed = probe_device({}, {"open=/dev/null", "open=/dev/parport0", "exec", "open=/dev/null",
                                            "open=/dev/null", "claim", "wdata=0xf0"});
    EXPECT_EQ(closed.run.out, "open ok\nopen ok\nexec\nopen ok\nopen ok\nclaim ENOTTY\nwdata ENOTTY\nafter\n")
        << closed.run.err;
    EXPECT_EQ(closed.accesses(), 0u);
    const Traced kept = probe_device({}, {"open-inherited=/dev/parport0", "exec", "claim", "wdata=0xf0", "release",
                                          "close"});
    EXPECT_EQ(kept.run.out, "open-inherited ok\nexec\nclaim ok\nwdata ok\nrelease ok\nclose ok\nafter\n")
        << kept.run.err;
    EXPECT_EQ(kept.access_lines(), (Lines{"out 0x378 0xf0"}));
}

// ppdev's state is the open file's: a dup (or a child, above) shares its claim, another open
// has its own.
TEST(Device, EachOpenHasAClaimOfItsOwnThatItsDupsShare)
{
    const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "dup", "wdata=0xf0", "close",
                                            "open=/dev/parport0", "wdata=0x0f"});
    EXPECT_EQ(traced.run.out, "open ok\nclaim ok\ndup ok\nwdata ok\nclose ok\nopen ok\nwdata EINVAL\nafter\n")
        << traced.run.err;
    EXPECT_EQ(traced.lines, (Lines{"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "close",
                                   "open /dev/parport0 ok", "ioctl PPWDATA EINVAL", "exit 0"}));
}

// Another file put in the device's place, with no open or close, is no longer the device.
TEST(Device, AFileDup2dInItsPlaceIsNotTheDevice)
{
    const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "wdata=0xf0", "stdout-over", "wdata=0x0f"});
    EXPECT_EQ(traced.run.out, "open ok\nclaim ok\nwdata ok\nstdout-over ok\nwdata ENOTTY\nafter\n") << traced.run.err;
    EXPECT_EQ(traced.lines, (Lines{"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "ioctl PPWDATA ENOTTY",
                                   "exit 0"}));
}

// Every open of the program's is walked and made by the simulator, as the program's: the
// kernel's answers for each kind of path, to the files' owner and to another user.
TEST(Opens, AsTheKernelWouldForTheProgram)
{
    runner::TempDir dir;
    chmod(dir.path.c_str(), 0755);
    const std::string d = dir.path, box = d + "/box";
    chmod(dir.file("file", "text\n").c_str(), 0644);
    chmod(dir.file("secret", "text\n").c_str(), 0600);
    mkdir((d + "/sub").c_str(), 0755);
    mkdir(box.c_str(), 0777);
    chmod(box.c_str(), 0777);
    symlink("file", (d + "/link").c_str());
    symlink((d + "/file").c_str(), (d + "/abs").c_str());
    symlink("loop", (d + "/loop").c_str());
    symlink("/proc/self/status", (d + "/self-status").c_str());
    symlink("/proc/self/missing", (d + "/self-missing").c_str());
    const mode_t mask = umask(022);
    umask(mask);
    const struct {
        std::string step;
        const char* own;   // the answer to the files' owner (the test's user)
        const char* other; // to another user, where it differs
    } cases[] = {
        {"rd:" + d + "/file", "ok", nullptr},
        {"rd:" + d + "/link", "ok", nullptr},
        {"rd:" + d + "/abs", "ok", nullptr},
        {"rd:" + d + "/missing", "ENOENT", nullptr},
        {"rd:" + d + "/file/", "ENOTDIR", nullptr},
        {"rd:" + d + "/loop", "ELOOP", nullptr},
        {"nofollow:" + d + "/link", "ELOOP", nullptr},
        {"dir:" + d + "/sub/../sub", "ok", nullptr},
        {"rd:" + d + "/secret", "ok", "EACCES"},
        {"wr:" + d + "/file", "ok", "EACCES"},
        {"excl:" + d + "/file", "EEXIST", nullptr},
        {"creat:" + box + "/new", "ok", nullptr},
        {"excl:" + box + "/dangling", "EEXIST", nullptr},
        {"creat:" + box + "/dangling", "ok", nullptr},
        {"tmpfile:" + box, "ok", nullptr},
        {"fifo:" + box + "/fifo", "ok", nullptr},
        {"rd:/proc/self/status", "ok", nullptr},
        {"rd:/proc/thread-self/status", "ok", nullptr},
        {"rd:/dev/stdin", "ok", nullptr},
        {"rd:/dev/fd/0", "ok", nullptr},
        {"wr:/proc/sys/kernel/core_pattern", "EROFS", nullptr},
        {"dirfd:" + d, "ok", nullptr},
        {"rd:/proc/self/fd/@/file", "ok", nullptr},
        {"at:file", "ok", nullptr},
        {"beneath:../x", "EXDEV", nullptr},
        {"in-root:/file", "ok", nullptr},
        {"no-symlinks:link", "ELOOP", nullptr},
        {"no-magiclinks:/proc/self/fd/@/file", "ELOOP", nullptr},
        {"no-xdev:file", "ok", nullptr},
        {"no-xdev:/proc", "EXDEV", nullptr}, // a mount's root as the last part
        // A larger open_how than this kernel's, zeros past its end, up to a page.
        {"how4096:file", "ok", nullptr},
        {"how4097:file", "E2BIG", nullptr},
        {"how-tail:file", "E2BIG", nullptr},
        // The program's own /proc/self, whatever leads there: missing parts beyond it missing
        // to the program, and its files there.
        {"rd:/proc/self/missing", "ENOENT", nullptr},
        {"rd:" + d + "/self-status", "ok", nullptr},
        {"rd:" + d + "/self-missing", "ENOENT", nullptr},
        {"dirfd:/proc", "ok", nullptr},
        {"at:self/status", "ok", nullptr},
        {"at:self/missing", "ENOENT", nullptr},
        // A magic link leaves any scope, and here the mount: the program's fd 0 is not on its /proc.
        {"no-xdev:self/status", "ok", nullptr},
        {"no-xdev:self/fd/0", "EXDEV", nullptr},
        {"beneath:self/fd/0", "EXDEV", nullptr},
        {"in-root:self/fd/0", "EXDEV", nullptr},
    };
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        const bool own = user.uid == uid_t(-1);
        for (const char* made : {"/new", "/made", "/dangling", "/fifo"})
            unlink((box + made).c_str());
        symlink((box + "/made").c_str(), (box + "/dangling").c_str());
        mkfifo((box + "/fifo").c_str(), 0666);
        chmod((box + "/fifo").c_str(), 0666);
        std::vector<std::string> args = {PROBE, "opens"};
        std::string expected;
        for (const auto& c : cases) {
            args.push_back(c.step);
            expected += c.step.substr(0, c.step.find(':')) + " " + (own || !c.other ? c.own : c.other) + "\n";
        }
        runner::AsUser as(user);
        const runner::Result run = simulate(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected + "after\n");
        struct stat made;
        ASSERT_EQ(stat((box + "/new").c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(stat((box + "/made").c_str(), &made), 0) << "made through the dangling link";
    }
}

// The simulator holds a file for each open of the device: those the program has closed are
// let go, so that opening and closing it again and again never runs out.
TEST(Device, ItCanBeOpenedAgainAndAgain)
{
    std::vector<std::string> steps;
    for (int i = 0; i < 300; i++)
        steps.insert(steps.end(), {"open=/dev/parport0", "close"});
    steps.insert(steps.end(), {"open=/dev/parport0", "claim"});
    const Traced traced = probe_device({}, steps);
    EXPECT_EQ(traced.run.status, 0) << traced.run.err;
    ASSERT_EQ(traced.lines.size(), 2u * 301 + 1);
    EXPECT_EQ(traced.lines[2 * 300], "open /dev/parport0 ok");
    EXPECT_EQ(traced.lines[2 * 300 + 1], "claim ok");
}

// The simulated PC's /proc/sys/dev/parport, by any path into it, whatever this machine has
// there; each open of it traced, as the program gave the path.
TEST(Device, ProcShowsTheSimulatedPort)
{
    const std::string dir = "/proc/sys/dev/parport/";
    runner::TempDir elsewhere; // a directory of that name anywhere else is the kernel's
    mkdir((elsewhere.path + "/parport").c_str(), 0700);
    mkdir((elsewhere.path + "/parport/parport0").c_str(), 0700);
    const std::string other = elsewhere.file("parport/parport0/base-addr", "other\n");
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> steps;
        std::string out;
        std::string opened; // the trace's open line, or none
    } cases[] = {
        {{}, {"cat=" + dir + "parport0/base-addr"}, "cat 888\\t1912\\n\n", dir + "parport0/base-addr ok"},
        {{}, {"cat=" + dir + "parport0/devices/active"}, "cat none\\n\n", dir + "parport0/devices/active ok"},
        {{}, {"cat=/proc/sys/dev/../dev//parport/parport0/base-addr"}, "cat 888\\t1912\\n\n",
         "/proc/sys/dev/../dev//parport/parport0/base-addr ok"},
        {{}, {"chdir=/proc/sys/dev", "cat=parport/parport0/base-addr"}, "chdir ok\ncat 888\\t1912\\n\n",
         "parport/parport0/base-addr ok"},
        {{}, {"cat=" + dir + "parport1/base-addr"}, "cat ENOENT\n", dir + "parport1/base-addr ENOENT"},
        {{}, {"cat=" + dir + "parport0/devices/lp"}, "cat ENOENT\n", dir + "parport0/devices/lp ENOENT"},
        {{}, {"cat=" + dir + "parport0"}, "cat ENOENT\n", dir + "parport0 ENOENT"},
        {{"--no-device"}, {"cat=" + dir + "parport0/base-addr"}, "cat ENOENT\n", dir + "parport0/base-addr ENOENT"},
        {{}, {"cat=" + other}, "cat other\\n\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.back());
        const Traced traced = probe_device(c.options, c.steps);
        EXPECT_EQ(traced.run.out, c.out + "after\n") << traced.run.err;
        const Lines expected = c.opened.empty() ? Lines{"exit 0"} : Lines{"open " + c.opened, "exit 0"};
        EXPECT_EQ(traced.lines, expected);
    }
}

// The control register's requests, as ppdev and parport_pc answer them on this port (no
// interrupt line: the kernel never sets the interrupt enable): the kernel keeps its own copy of
// the register, answers PPRCONTROL from it, writes the whole register at each change, and takes
// the direction bit of PPWCONTROL as a request to turn the data lines to input, never back.
// A negotiation finds no IEEE 1284 peripheral.
TEST(Device, ControlRequestsAreAnsweredAsParportPcDoes)
{
    struct Case {
        const char* name;
        Lines steps; // after the open and the claim
        std::string out;
        Lines lines; // after the open and the claim, up to the end
    } cases[] = {
        {"the control lines",
         {"rcontrol", "wcontrol=0xd5", "rcontrol", "fcontrol=0x0302", "rcontrol", "fcontrol=0x1010"},
         "rcontrol 0c\nwcontrol ok\nrcontrol 05\nfcontrol ok\nrcontrol 06\nfcontrol ok\n",
         {"in 0x37a 0x0c", "out 0x37a 0x05", "in 0x37a 0x05", "out 0x37a 0x06", "in 0x37a 0x06", "out 0x37a 0x06"}},
        {"the data lines' direction",
         {"wdata=0xf0", "wcontrol=0x2c", "rdata", "wcontrol=0x0c", "rdata", "datadir=0", "rdata", "datadir=1",
          "fcontrol=0x2000", "rdata"},
         "wdata ok\nwcontrol ok\nrdata ff\nwcontrol ok\nrdata ff\ndatadir ok\nrdata f0\ndatadir ok\n"
         "fcontrol ok\nrdata f0\n",
         {"out 0x378 0xf0", "out 0x37a 0x2c", "out 0x37a 0x2c", "in 0x378 0xff", "out 0x37a 0x2c", "in 0x378 0xff",
          "out 0x37a 0x0c", "in 0x378 0xf0", "out 0x37a 0x2c", "out 0x37a 0x0c", "out 0x37a 0x0c", "in 0x378 0xf0"}},
        {"the modes and the flags",
         {"getmodes", "setmode=0x40", "getmode", "setflags=0xff", "getflags", "negot=0x40", "negot=0x2040"},
         "getmodes 0x43\nsetmode ok\ngetmode 0x40\nsetflags ok\ngetflags 0x1c\nnegot ok\nnegot ok\n",
         {"ioctl PPGETMODES ok", "ioctl PPSETMODE ok", "ioctl PPGETMODE ok", "ioctl PPSETFLAGS ok",
          "ioctl PPGETFLAGS ok", "ioctl PPNEGOT ok", "ioctl PPNEGOT ok"}},
        // From EPP: nInit low, then high with nSelectIn.
        {"back to compatibility mode",
         {"setmode=0x40", "negot=0x100", "getmode", "negot=0x100"},
         "setmode ok\nnegot ok\ngetmode 0x100\nnegot ok\n",
         {"ioctl PPSETMODE ok", "out 0x37a 0x08", "out 0x37a 0x0c", "ioctl PPNEGOT ok", "ioctl PPGETMODE ok",
          "ioctl PPNEGOT ok"}},
        // ECP's request (0x10) on the data lines, the handshake, and no answer from the adapter.
        {"to ECP mode",
         {"negot=0x10", "getmode", "negot=0x200"},
         "negot EIO\ngetmode 0x100\nnegot ENOSYS\n",
         {"out 0x37a 0x0c", "out 0x37a 0x0c", "out 0x378 0x10", "out 0x37a 0x06", "out 0x37a 0x0c",
          "ioctl PPNEGOT EIO", "ioctl PPGETMODE ok", "ioctl PPNEGOT ENOSYS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines steps = {"open=/dev/parport0", "claim"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        const Traced traced = probe_device({}, steps);
        EXPECT_EQ(traced.run.out, "open ok\nclaim ok\n" + c.out + "after\n") << traced.run.err;
        Lines lines = {"open /dev/parport0 ok", "claim ok"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("exit 0");
        EXPECT_EQ(traced.lines, lines);
    }
}

// The kernel saves the control register at PPRELEASE and writes it back at the next PPCLAIM of
// the same open; another open starts from the register as the kernel first set it.
TEST(Device, EachClaimPutsBackItsOwnControlRegister)
{
    const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "wcontrol=0x05", "release", "claim",
                                            "rcontrol", "release", "open=/dev/parport0", "claim", "rcontrol"});
    EXPECT_EQ(traced.run.out, "open ok\nclaim ok\nwcontrol ok\nrelease ok\nclaim ok\nrcontrol 05\nrelease ok\n"
                              "open ok\nclaim ok\nrcontrol 0c\nafter\n")
        << traced.run.err;
}

TEST(Device, WhatThePortCannotDoStopsTheRun)
{
    const Traced traced = probe_device({}, {"open=/dev/parport0", "claim", "clrirq"});
    EXPECT_EQ(traced.run.status, 125);
    EXPECT_TRUE(contains(traced.run.err, "eurochip-sim: PPCLRIRQ on the parallel port device: not emulated (the "
                                         "simulated port has no interrupt line"))
        << traced.run.err;
    EXPECT_EQ(traced.run.out, "");
}

// The signal is queued while the request is stopped and taken as it returns: the next request,
// made at once, never goes out. One sent late, once the program runs again, lets it out only
// now and then: hence the burst, and the runs.
TEST(Device, TheSignalPointCountsItsAccesses)
{
    for (int run = 0; run < 20; run++) {
        const Traced traced = probe_device({"--signal", "TERM@2"}, {"open=/dev/parport0", "claim", "wdata=0xf0",
                                                                    "rstatus*100"});
        EXPECT_EQ(traced.run.status, 128 + SIGTERM);
        ASSERT_EQ(traced.lines, (Lines{"open /dev/parport0 ok", "claim ok", "out 0x378 0xf0", "in 0x379 0x00",
                                       "signal 15"}))
            << "run " << run;
    }
}

// Why this machine cannot have device nodes made for a test ("" when it can): only root may
// make them, and where the kernel has a parallel port driver one would reach it should the
// simulator let an open through.
std::string why_no_device_nodes()
{
    if (geteuid() != 0)
        return "not root: cannot make a device node";
    if (const std::string driver = runner::parport_driver(); !driver.empty())
        return "the kernel has a parallel port driver (/proc/devices: " + driver +
               "): a node made here would reach it if the simulator let an open through";
    return "";
}

// A real node of the kernel's ppdev, reached in every way a path can be given: the simulated
// card answers, never the device.
TEST(Device, ARealDeviceNodeGoesToTheSimulatedCard)
{
    if (const std::string why = why_no_device_nodes(); !why.empty())
        GTEST_SKIP() << why;
    runner::TempDir dir;
    const std::string node = dir.path + "/port", other = dir.path + "/port1", printer = dir.path + "/printer";
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(99, 0)) != 0 ||
        mknod(other.c_str(), S_IFCHR | 0600, makedev(99, 1)) != 0 ||
        mknod(printer.c_str(), S_IFCHR | 0600, makedev(6, 0)) != 0)
        GTEST_SKIP() << "cannot make a device node in " << dir.path << ": " << strerror(errno);
    symlink(node.c_str(), (dir.path + "/link").c_str());
    std::string long_path; // as long as the kernel takes, longer than the simulator's view of it
    while (long_path.size() + node.size() < 4000)
        long_path += "/.";
    long_path += node;
    struct Case {
        std::vector<std::string> open; // the probe's steps up to the open
        std::string traced;            // the path in the trace
    } cases[] = {
        {{"open=" + node}, node},
        {{"chdir=" + dir.path, "open=port"}, "port"},
        {{"openat=" + dir.path + ",port"}, "port"},
        {{"openat2=" + dir.path + "/link"}, dir.path + "/link"},
        {{"creat=" + node}, node},
        {{"open=" + long_path}, long_path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open.back().substr(0, 80));
        std::vector<std::string> steps = c.open;
        for (const char* step : {"claim", "wdata=0xf0", "rstatus", "release", "close"})
            steps.push_back(step);
        const Traced traced = probe_device({}, steps);
        EXPECT_EQ(traced.run.status, 0) << traced.run.err;
        const Lines expected = {"open " + c.traced + " ok", "claim ok", "out 0x378 0xf0", "in 0x379 0x00",
                                "release ok", "close", "exit 0"};
        EXPECT_EQ(Lines(traced.lines.end() - std::min(traced.lines.size(), expected.size()), traced.lines.end()),
                  expected);
    }
    EXPECT_EQ(probe_device({}, {"open=" + other}).lines, (Lines{"open " + other + " ENOENT", "exit 0"}));
    EXPECT_EQ(probe_device({}, {"open=" + printer}).lines, (Lines{"open " + printer + " ENOENT", "exit 0"}));
    EXPECT_EQ(probe_device({"--no-device"}, {"open=" + node}).lines, (Lines{"open " + node + " ENOENT", "exit 0"}));
}

TEST(Device, TheProgramPointedAtARealDeviceNodeReadsTheSimulatedCard)
{
    if (const std::string why = why_no_device_nodes(); !why.empty())
        GTEST_SKIP() << why;
    runner::TempDir dir;
    const std::string node = dir.path + "/port";
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(99, 0)) != 0)
        GTEST_SKIP() << "cannot make a device node in " << dir.path << ": " << strerror(errno);
    const Traced program = runner::run_traced({EUROCHIP, "--device", node});
    EXPECT_EQ(program.run.status, 0) << program.run.err;
    ASSERT_GE(program.lines.size(), 2u);
    EXPECT_EQ(Lines(program.lines.begin(), program.lines.begin() + 2), (Lines{"open " + node + " ok", "claim ok"}));
    EXPECT_EQ(program.access_lines(), expected_accesses(sample_card()));
    const Lines end(program.lines.end() - std::min<size_t>(program.lines.size(), 4), program.lines.end());
    ASSERT_EQ(end.size(), 4u);
    EXPECT_EQ(end[0], "release ok");
    EXPECT_EQ(end[1], "close");
    EXPECT_EQ(end[3], "exit 0");
}

// The simulator's messages in the user's language, the system's reasons and the summary's plurals
// included; in English in the C locale, whatever LANGUAGE says, and in C.UTF-8 without it.
TEST(Language, TheSimulatorSpeaksTheUsersLanguage)
{
    struct {
        std::vector<std::string> environment;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, {"--busy", "0,5", PROBE}, "eurochip-sim: invalid argument '0,5' for '--busy' (SECONDS: more than 0 and up "
                                      "to 3600)\nTry 'eurochip-sim --help' for more information.\n"},
        {runner::kFrench, {"--busy", "0,5", PROBE},
         "eurochip-sim : argument « 0,5 » invalide pour « --busy » (SECONDES : plus de 0 et jusqu'à 3600)\n"
         "Essayez « eurochip-sim --help » pour plus d'informations.\n"},
        {runner::kFrench, {"--no", PROBE},
         "eurochip-sim : l'option « --no » est ambiguë ; possibilités : '--no-card' '--no-device' '--no-adapter' "
         "'--no-port'\nEssayez « eurochip-sim --help » pour plus d'informations.\n"},
        {runner::kFrench, {"--card", "/nonexistent", PROBE},
         "eurochip-sim : /nonexistent: Aucun fichier ou dossier de ce type\n"},
        {runner::kFrench, {"--busy", "0.5", EUROCHIP},
         "eurochip-sim : 652 accès au port, 129 impulsions d'horloge, 128 bits présentés, carte laissée hors "
         "tension\n"},
        {runner::kFrench, {"--help"}, "Statut de sortie : celui du programme"},
        {{}, {"/nonexistent/program"}, "eurochip-sim: /nonexistent/program: program not found\n"},
        {runner::kFrench, {"/nonexistent/program"}, "eurochip-sim : /nonexistent/program : programme introuvable\n"},
        {{"LANGUAGE=fr"}, {"/nonexistent/program"}, "eurochip-sim: /nonexistent/program: program not found\n"},
        {{"LC_ALL=C.UTF-8"}, {"--card", "/nonexistent", PROBE}, "eurochip-sim: /nonexistent: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::string environment;
        for (const std::string& variable : c.environment)
            environment += " " + variable;
        SCOPED_TRACE(c.args[0] + " with LC_ALL=C" + environment);
        std::vector<std::string> argv = {simulator()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const runner::Result run = runner::run(argv, runner::Output::Pipe, c.environment);
        EXPECT_TRUE(contains(run.out + run.err, c.says)) << run.out << run.err;
    }
}
