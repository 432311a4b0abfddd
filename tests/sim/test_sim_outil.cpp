// The simulator's own behaviour: what it refuses, what it emulates, and what the program it
// runs may not do.
#include "lancer.h"
#include "lecture.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

// Puts the simulator's path in front of args, so args holds the simulator's options first, then
// the program and that program's own arguments. Empty args run the simulator alone, a case the
// usage test relies on.
lancer::Result simulate(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {simulator()};
    argv.insert(argv.end(), args.begin(), args.end());
    return lancer::run(argv);
}

// Plain substring search, used where a message has parts that vary from run to run.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A capability set from /proc/<pid>/status, e.g. "CapEff:\t000001ffffffffff".
unsigned long long capability_set(const std::string& status, const std::string& name)
{
    // The number is parsed from just after the colon: strtoull skips the tab, reads base 16 and
    // stops at the end of the line. A missing name returns 0, which would satisfy the "bit is
    // clear" checks below, so the expectation here is what makes the test fail in that case.
    const size_t at = status.find(name + ":");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0 : strtoull(status.c_str() + at + name.size() + 1, nullptr, 16);
}

// Bit positions within the capability masks, not masks themselves: 17 becomes 1ull << 17, or
// 0x20000, before it is compared.
constexpr int kCapSetpcap = 8;
constexpr int kCapSysRawio = 17;

} // namespace

TEST(CardFile, RefusedBeforeTheProgramStarts)
{
    lancer::TempDir dir;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = dir.file("card.txt", c.content);
        const lancer::Result run = simulate({"--card", card, SONDE, "out", "0x378", "0xf0"});
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, "eurochip-sim : " + card)) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_EQ(run.out, "") << "the program ran";
    }
    // A path that does not exist and one that is a directory. Just the prefix naming the path is
    // checked, as the reason after it differs between the two.
    for (const std::string& path : {dir.path + "/missing", dir.path}) {
        const lancer::Result run = simulate({"--card", path, SONDE, "exit", "0"});
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, "eurochip-sim : " + path + ": ")) << run.err;
    }
}

TEST(Options, RefusedWithTheUsage)
{
    // Besides missing values and malformed signals, this covers access 0, since accesses count
    // from 1, and two options that contradict each other. The last case must end in the usage, not
    // in an error about the card file "x".
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", SONDE},
        {"--card"},
        {"--signal", "INT@0", SONDE},
        {"--signal", "NOSUCH@3", SONDE},
        {"--signal", "INT", SONDE},
        {"--signal", "INT@3x", SONDE},
        {"--card", "x", "--no-card", SONDE},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "no arguments" : args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const lancer::Result run = simulate(args);
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, "usage: eurochip-sim")) << run.err;
    }
}

TEST(Options, SignalByNameOrNumber)
{
    // The prefix SIG is optional, case does not matter, and 15 is SIGTERM's number. "@1" is the
    // first access, which the probe's single write supplies, so each spelling must end in 128 + 15
    // = 143.
    for (const char* point : {"TERM@1", "SIGTERM@1", "term@1", "15@1"}) {
        SCOPED_TRACE(point);
        EXPECT_EQ(simulate({"--signal", point, SONDE, "out", "0x378", "0xf0"}).status, 128 + 15);
    }
}

TEST(ExitStatus, ThatOfTheProgramOrOfTheTool)
{
    lancer::TempDir dir;
    // The file exists but is expected to lack execute permission. That separates 126, found but
    // not runnable, from 127, not found; the directory below also gives 126.
    const std::string not_executable = dir.file("plain", "#!/bin/sh\n");
    EXPECT_EQ(simulate({SONDE, "exit", "42"}).status, 42);
    EXPECT_EQ(simulate({dir.path + "/missing"}).status, 127);
    EXPECT_EQ(simulate({"no-such-program-on-the-path"}).status, 127);
    EXPECT_EQ(simulate({not_executable}).status, 126);
    EXPECT_EQ(simulate({dir.path}).status, 126);
}

TEST(Ports, OnlyTheAdaptersByteAccessesAreEmulated)
{
    // Direction and width matter as well as the port: 0x379 may be read but not written, and 0x378
    // takes a byte but not a wider OUT. Messages ending in "at 0x" leave the number that follows
    // unchecked.
    struct Case {
        std::vector<std::string> probe;
        const char* message;
    } cases[] = {
        {{"in", "0x37a"}, "IN from port 0x37a at 0x"},
        {{"out", "0x37a", "0"}, "OUT to port 0x37a at 0x"},
        {{"out", "0x379", "0"}, "OUT to port 0x379 at 0x"},
        {{"in-imm"}, "IN from port 0x80 at 0x"},
        {{"out-imm"}, "OUT to port 0x80 at 0x"},
        {{"in-word", "0x379"}, "16- or 32-bit IN from port 0x379"},
        {{"out-long", "0x378"}, "16- or 32-bit OUT to port 0x378"},
        {{"insb", "0x379"}, "INS or OUTS on port 0x379"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {SONDE};
        args.insert(args.end(), c.probe.begin(), c.probe.end());
        const lancer::Result run = simulate(args);
        EXPECT_EQ(run.status, 125);
        EXPECT_TRUE(contains(run.err, std::string("eurochip-sim : ") + c.message)) << run.err;
        // Status 125 alone would not show that the probe was stopped at the access; empty output
        // does, as it prints "after" when it gets past one.
        EXPECT_EQ(run.out, "") << "the program went on";
    }
}

TEST(Ports, PrefixesAndThreadsAreFollowed)
{
    // The data register reads back what was written; the sample card's first bit is 1 (0x00).
    EXPECT_EQ(simulate({SONDE, "prefixed"}).out, "f0\nafter\n");
    EXPECT_EQ(simulate({SONDE, "out-in", "0x378", "0x5a"}).out, "5a\nafter\n");
    // The line reads inverted in bit 0x80: high gives 00, low gives 80. Without a card it stays
    // high, hence 00 here and 80 for the unpowered card below.
    EXPECT_EQ(simulate({"--no-card", SONDE, "thread", "0x379"}).out, "00\nafter\n");
    EXPECT_EQ(simulate({SONDE, "thread", "0x379"}).out, "80\nafter\n"); // unpowered: line low
}

TEST(Ports, OtherFaultsReachTheProgram)
{
    // Both must end as SIGSEGV would end the program without the simulator, 128 + 11 = 139, and
    // not with the simulator's own 125.
    EXPECT_EQ(simulate({SONDE, "segv"}).status, 128 + 11);
    EXPECT_EQ(simulate({SONDE, "kill-segv"}).status, 128 + 11);
}

TEST(Ports, PermissionIsAnsweredNeverAskedOfTheKernel)
{
    // This kernel may lack ioperm altogether (ENOSYS): a 0 can only come from the simulator.
    EXPECT_EQ(simulate({SONDE, "ioperm"}).out, "ioperm 0, iopl 0\nafter\n");
    EXPECT_EQ(simulate({"--refuse-port", SONDE, "ioperm"}).out,
              "ioperm Operation not permitted, iopl Operation not permitted\nafter\n");
    // The same through the 32-bit system call, where the kernel offers it.
    if (simulate({SONDE, "getpid32"}).out != "getpid32 ok\nafter\n")
        GTEST_SKIP() << "no 32-bit system calls on this kernel";
    // Reached only once getpid32 has worked, so the -1 expected below means a refusal and not a
    // kernel without 32-bit calls.
    EXPECT_EQ(simulate({SONDE, "ioperm32"}).out, "ioperm32 0\nafter\n");
    EXPECT_EQ(simulate({"--refuse-port", SONDE, "ioperm32"}).out, "ioperm32 -1\nafter\n");
}

TEST(Ports, CardWarnings)
{
    // 0x30 sets two of the four bits in 0xf0, the value that powers the card without a warning
    // further down.
    const lancer::Result partly = simulate({SONDE, "out", "0x378", "0x30"});
    EXPECT_TRUE(contains(partly.err, "warning: supply lines partly on in 1 write")) << partly.err;
    // 0x06 has none of the 0xf0 bits, so low lines move while the supply is off.
    const lancer::Result unpowered = simulate({SONDE, "out", "0x378", "0x06"});
    EXPECT_TRUE(contains(unpowered.err, "warning: clock or reset moved while the card was unpowered"))
        << unpowered.err;
    // The whole of standard error is compared, so any warning on a correct power-on fails the
    // test. It also fixes the singular "1 port access".
    const lancer::Result on = simulate({SONDE, "out", "0x378", "0xf0"});
    EXPECT_EQ(on.err, "eurochip-sim : 1 port access, 0 clock pulses, 0 bits presented, card left powered\n");
}

TEST(Privileges, TheProgramHasNoWayToRealPorts)
{
    const lancer::Result run = simulate({SONDE, "status"});
    // Stops here on failure, because the checks below parse this output as a /proc status.
    ASSERT_EQ(run.status, 0) << run.err;
    const unsigned long long raw_io = 1ull << kCapSysRawio;
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(capability_set(run.out, set) & raw_io, 0u) << set;
    // With this flag set, an exec cannot gain privileges, for instance from a set-user-ID file.
    EXPECT_TRUE(contains(run.out, "NoNewPrivs:\t1")) << run.out;

    // The bounding set can only be lowered with CAP_SETPCAP, which root has.
    const std::string own = lancer::read_file("/proc/self/status");
    // The test's own capabilities stand for those the simulator inherits. Without CAP_SETPCAP the
    // bounding set may still hold the raw I/O bit, so it is left unchecked.
    if (capability_set(own, "CapEff") & (1ull << kCapSetpcap)) {
        EXPECT_EQ(capability_set(run.out, "CapBnd") & raw_io, 0u);
    }
}

TEST(Options, Version)
{
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const lancer::Result run = simulate({option});
        EXPECT_EQ(run.status, 0);
        // Adjacent literals are joined at compile time, so EUROCHIP_VERSION has to be a string
        // literal.
        EXPECT_EQ(run.out, "eurochip-sim " EUROCHIP_VERSION "\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(contains(simulate({"--help"}).out, "-V|--version"));
}

// The simulator gave up: the trace says so last, with the status it exits with.
TEST(ToolErrors, AreTheTracesLastLine)
{
    const lancer::Traced port = lancer::run_traced({SONDE, "in", "0x37a"});
    EXPECT_EQ(port.run.status, 125);
    // The comparison covers the whole trace: the refused access leaves no line of its own, and no
    // "exit" line follows.
    EXPECT_EQ(port.lines, std::vector<std::string>{"tool-error 125"});
    const lancer::Traced missing = lancer::run_traced({"/nonexistent/program"});
    EXPECT_EQ(missing.run.status, 127);
    // The separate wording tells the tool's own 127 from a program that itself exits with 127.
    EXPECT_EQ(missing.lines, std::vector<std::string>{"tool-error 127"});
}
