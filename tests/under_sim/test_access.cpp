// SPDX-License-Identifier: GPL-2.0-or-later
// How the Linux program reaches the port under the simulator: the device, the fallback to
// direct access, each refusal with its message, --device and --port with no fallback, and a
// command line it refuses before asking for anything.
#include "runner.h"
#include "readout.h"

#include <csignal>

namespace {

using Lines = std::vector<std::string>;

// eurochip-sim --trace FILE, its options, then eurochip and its arguments.
runner::Traced run_eurochip(const Lines& simulator_options, const Lines& arguments)
{
    Lines args = simulator_options;
    args.push_back(EUROCHIP);
    args.insert(args.end(), arguments.begin(), arguments.end());
    return runner::run_traced(args);
}

struct Means {
    const char* name;
    Lines simulator_options;
    Lines arguments;
    int status;
    Lines asks;                  // the trace without its accesses and its writes
    std::vector<const char*> says; // on standard error
};

void PrintTo(const Means& m, std::ostream* os) { *os << m.name; }

class Access : public ::testing::TestWithParam<Means> {};

// A completed run makes all 652 accesses between the asks; a refused one makes none and writes
// nothing on standard output.
TEST_P(Access, AsksForThePortAsChosen)
{
    const Means& m = GetParam();
    const runner::Traced r = run_eurochip(m.simulator_options, m.arguments);
    EXPECT_EQ(r.run.status, m.status) << r.run.err;
    Lines asks;
    for (const std::string& line : r.other_lines())
        if (!line.starts_with("write 1 "))
            asks.push_back(line);
    EXPECT_EQ(asks, m.asks);
    EXPECT_EQ(r.accesses(), m.status == 0 ? 652u : 0u);
    if (m.status != 0) {
        EXPECT_EQ(r.run.out, "");
    }
    for (const char* part : m.says)
        EXPECT_NE(r.run.err.find(part), std::string::npos) << part << " missing from: " << r.run.err;
}

const char* const kGroup = "sudo adduser $USER lp";
const char* const kDrivers = "sudo modprobe parport_pc ppdev";
const char* const kPrivilege = "setcap cap_sys_rawio+ep";

INSTANTIATE_TEST_SUITE_P(
    Linux, Access,
    ::testing::Values(
        Means{"DeviceRefusedFallsBack", {"--refuse-device"}, {}, 0,
              {"open /dev/parport0 EACCES", kBaseRead, kActiveRead, "ioperm 0x378 2 1 ok", "exit 0"}, {}},
        Means{"NeitherMeans", {"--refuse-device", "--refuse-port"}, {}, 1,
              {"open /dev/parport0 EACCES", kBaseRead, kActiveRead, "ioperm 0x378 2 1 EPERM", "exit 1"},
              {"neither through /dev/parport0 nor by direct access", kGroup, "access to port 0x378 refused", kPrivilege}},
        Means{"DeviceOption", {}, {"--device", "/dev/parport0"}, 0,
              {"open /dev/parport0 ok", kActiveRead, "claim ok", "release ok", "close", "exit 0"}, {}},
        Means{"DeviceOptionNoFallback", {}, {"--device", "/dev/parport1"}, 1,
              {"open /dev/parport1 ENOENT", "exit 1"}, {"cannot open /dev/parport1 (No such file or directory)", kDrivers}},
        Means{"DeviceOptionRefused", {"--refuse-device"}, {"--device", "/dev/parport0"}, 1,
              {"open /dev/parport0 EACCES", "exit 1"}, {"opening /dev/parport0 refused (Permission denied)", kGroup}},
        // The kernel opens the file, no port behind it is claimed: nothing more is asked of it,
        // not even a release.
        Means{"DeviceOptionClaimRefused", {}, {"--device", "/dev/null"}, 1, {"claim ENOTTY", "exit 1"},
              {"cannot claim the port by /dev/null (Inappropriate ioctl for device)"}},
        Means{"PortOptionNeverOpensTheDevice", {"--refuse-device"}, {"--port", "888"}, 0,
              {kBaseRead, kActiveRead, "ioperm 0x378 2 1 ok", "exit 0"}, {}},
        Means{"PortOptionNoFallback", {"--refuse-port"}, {"--port", "0x378"}, 1,
              {kBaseRead, kActiveRead, "ioperm 0x378 2 1 EPERM", "exit 1"}, {"access to port 0x378 refused (Operation not permitted)", kPrivilege}}),
    [](const auto& info) { return std::string(info.param.name); });

// A misspelt command line must not start a read-out: nothing asked for, nothing written out.
TEST(LinuxCommandLine, AUsageErrorTouchesNothing)
{
    for (const Lines& arguments : {Lines{"--prot", "0x278"}, Lines{"--port", "0"}, Lines{"--port", "0x10000"},
                                   Lines{"--port"}, Lines{"--device"}, Lines{"0x278"}, Lines{"-x"}}) {
        SCOPED_TRACE(arguments[0]);
        const runner::Traced r = run_eurochip({}, arguments);
        EXPECT_EQ(r.run.status, 2);
        EXPECT_EQ(r.lines, Lines{"exit 2"});
        EXPECT_EQ(r.run.out, "");
        // One line, then where the help is.
        EXPECT_TRUE(r.run.err.starts_with("eurochip: ")) << r.run.err;
        EXPECT_NE(r.run.err.find("\nTry 'eurochip --help' for more information.\n"), std::string::npos) << r.run.err;
        EXPECT_EQ(r.run.err.find("Usage"), std::string::npos) << r.run.err;
    }
}

TEST(LinuxCommandLine, HelpAndVersionTouchNothing)
{
    for (const char* option : {"--help", "-h", "--version", "-V"}) {
        SCOPED_TRACE(option);
        const runner::Traced r = run_eurochip({}, {option});
        EXPECT_EQ(r.run.status, 0);
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_TRUE(r.lines[0].starts_with("write 1 "));
        EXPECT_EQ(r.lines[1], "exit 0");
    }
    EXPECT_TRUE(run_eurochip({}, {"--version"}).run.out.starts_with("eurochip " EUROCHIP_VERSION "\nCopyright (C) "));
    EXPECT_NE(run_eurochip({}, {"--help"}).run.out.find("--device PATH"), std::string::npos);
}

// The switch-off goes out through whichever means is open; the device is never released on
// that path, the card is.
TEST(LinuxSignals, SwitchOffByEitherMeans)
{
    for (const Lines& simulator_options : {Lines{}, Lines{"--no-device"}}) {
        for (int sig : {SIGINT, SIGHUP}) {
            SCOPED_TRACE((simulator_options.empty() ? "device, signal " : "direct, signal ") + std::to_string(sig));
            Lines options = simulator_options;
            options.insert(options.end(), {"--signal", std::to_string(sig) + "@330"});
            const runner::Traced r = run_eurochip(options, {});
            EXPECT_EQ(r.run.status, 128 + sig);
            Lines accesses = expected_accesses(sample_card());
            accesses.resize(330);
            accesses.push_back("out 0x378 0x00");
            EXPECT_EQ(r.access_lines(), accesses);
            // The switch-off, the device's port given back, the end; nothing written yet (a pipe
            // gets the listing at the end).
            const Lines asks = simulator_options.empty()
                                   ? Lines{"open /dev/parport0 ok", kActiveRead, "claim ok"}
                                   : Lines{"open /dev/parport0 ENOENT", kNoBase, "ioperm 0x378 2 1 ok"};
            Lines last = {"out 0x378 0x00", "signal " + std::to_string(sig)};
            if (simulator_options.empty())
                last.insert(last.begin() + 1, "release ok");
            ASSERT_GE(r.lines.size(), last.size());
            EXPECT_EQ(Lines(r.lines.end() - long(last.size()), r.lines.end()), last);
            Lines others = asks;
            others.insert(others.end(), last.begin() + 1, last.end());
            EXPECT_EQ(r.other_lines(), others);
            EXPECT_EQ(Lines(r.lines.begin(), r.lines.begin() + 3), asks);
        }
    }
}

} // namespace

// The messages in the user's language, the system's reasons with them; in English in the C locale.
TEST(LinuxLanguage, MessagesAndReasonsInTheUsersLanguage)
{
    struct Case {
        std::vector<std::string> environment;
        Lines arguments;
        const char* says;
    } cases[] = {
        {{}, {"--device", "/dev/parport1"},
         "eurochip: cannot open /dev/parport1 (No such file or directory): load the parallel port's drivers"},
        {runner::kFrench, {"--device", "/dev/parport1"},
         "eurochip : ouverture de /dev/parport1 impossible (Aucun fichier ou dossier de ce type) : chargez les "
         "pilotes du port parallèle"},
        {{}, {"--reads", "17"}, "eurochip: invalid argument '17' for '--reads' (from 1 to 16)\n"
                                "Try 'eurochip --help' for more information.\n"},
        {runner::kFrench, {"--reads", "17"}, "eurochip : argument « 17 » invalide pour « --reads » (de 1 à 16)\n"
                                             "Essayez « eurochip --help » pour plus d'informations.\n"},
        {runner::kFrench, {"--help"}, "Statut de sortie :\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.environment.empty() ? " in C" : " in French"));
        Lines command = {EUROCHIP_SIM, EUROCHIP};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const runner::Result r = runner::run(command, runner::Output::Pipe, c.environment);
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
    // The heading is the system's own text, the same in every locale.
    const runner::Result french = runner::run({EUROCHIP_SIM, EUROCHIP}, runner::Output::Pipe, runner::kFrench);
    EXPECT_EQ(french.status, 0) << french.err;
    EXPECT_NE(french.out.find("  Contenu de la telecarte Eurochip :\n"), std::string::npos);
}

// However long the path, the message is whole, its reason and remedy included.
TEST(LinuxLanguage, ALongDevicePathKeepsTheWholeMessage)
{
    const std::string path = "/dev/" + std::string(700, 'p');
    const runner::Result r = runner::run({EUROCHIP_SIM, EUROCHIP, "--device", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("eurochip: cannot open " + path +
                         " (File name too long)\n"),
              std::string::npos)
        << r.err;
}

namespace {

// --list-ports reads what the kernel shows and looks at the nodes: not one port access, no
// device opened, no permission asked for.
TEST(LinuxListPorts, ListsTheSimulatedPortAndTouchesNothing)
{
    const struct {
        const char* name;
        Lines simulator_options;
        int status;
        std::string out, err;
    } cases[] = {
        {"a free port", {}, 0,
         "parport0: base 0x378 (--port 0x378), free\n"
         // The wall's stand-in for the node is an empty file, and is shown as what it is.
         "  /dev/parport0: not a device node\n"
         "--port: direct access needs root or the capability CAP_SYS_RAWIO; a user goes through the device\n",
         ""},
        {"a port another program holds", {"--busy", "30"}, 0,
         "parport0: base 0x378 (--port 0x378), held by ppdev0\n"
         "  /dev/parport0: not a device node\n"
         "--port: direct access needs root or the capability CAP_SYS_RAWIO; a user goes through the device\n",
         ""},
        {"no port at all", {"--no-device"}, 1, "",
         "eurochip: the kernel knows no parallel port (nothing in /proc/sys/dev/parport): load its driver (sudo "
         "modprobe parport_pc), or give --port the base of the port's card (lspci -v: \"I/O ports at\")\n"},
    };
    for (const auto& c : cases) {
        for (const char* option : {"--list-ports", "-l"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + option);
            Lines args = c.simulator_options;
            args.push_back("--quiet");
            const runner::Traced t = run_eurochip(args, {option});
            EXPECT_EQ(t.run.status, c.status);
            EXPECT_EQ(t.run.out, c.out);
            EXPECT_EQ(t.run.err, c.err);
            EXPECT_EQ(t.accesses(), 0u);
            for (const std::string& line : t.other_lines())
                EXPECT_TRUE(line.starts_with("open /proc/sys/dev/parport/parport") || line.starts_with("write 1 ") ||
                            line.starts_with("exit "))
                    << line;
        }
    }
}

} // namespace
