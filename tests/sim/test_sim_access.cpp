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
              {"ni par /dev/parport0 ni en accès direct", kGroup, "accès au port 0x378 refusé", kPrivilege}},
        Means{"DeviceOption", {}, {"--device", "/dev/parport0"}, 0,
              {"open /dev/parport0 ok", kActiveRead, "claim ok", "release ok", "close", "exit 0"}, {}},
        Means{"DeviceOptionNoFallback", {}, {"--device", "/dev/parport1"}, 1,
              {"open /dev/parport1 ENOENT", "exit 1"}, {"ouverture de /dev/parport1 impossible", kDrivers}},
        Means{"DeviceOptionRefused", {"--refuse-device"}, {"--device", "/dev/parport0"}, 1,
              {"open /dev/parport0 EACCES", "exit 1"}, {"ouverture de /dev/parport0 refusée", kGroup}},
        // The kernel opens the file, no port behind it is claimed: nothing more is asked of it,
        // not even a release.
        Means{"DeviceOptionClaimRefused", {}, {"--device", "/dev/null"}, 1, {"claim ENOTTY", "exit 1"},
              {"réservation du port par /dev/null impossible (Inappropriate ioctl for device)"}},
        Means{"PortOptionNeverOpensTheDevice", {"--refuse-device"}, {"--port", "888"}, 0,
              {kBaseRead, kActiveRead, "ioperm 0x378 2 1 ok", "exit 0"}, {}},
        Means{"PortOptionNoFallback", {"--refuse-port"}, {"--port", "0x378"}, 1,
              {kBaseRead, kActiveRead, "ioperm 0x378 2 1 EPERM", "exit 1"}, {"accès au port 0x378 refusé", kPrivilege}}),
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
        EXPECT_NE(r.run.err.find("Usage : eurochip"), std::string::npos) << r.run.err;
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
    EXPECT_EQ(run_eurochip({}, {"--version"}).run.out, "eurochip " EUROCHIP_VERSION "\n");
    EXPECT_NE(run_eurochip({}, {"--help"}).run.out.find("--device CHEMIN"), std::string::npos);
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
            ASSERT_GE(r.lines.size(), 2u);
            EXPECT_EQ(r.lines[r.lines.size() - 2], "out 0x378 0x00");
            EXPECT_EQ(r.lines.back(), "signal " + std::to_string(sig));
            // Nothing written yet (a pipe gets the listing at the end), nothing released.
            const Lines asks = simulator_options.empty()
                                   ? Lines{"open /dev/parport0 ok", kActiveRead, "claim ok"}
                                   : Lines{"open /dev/parport0 ENOENT", kNoBase, "ioperm 0x378 2 1 ok"};
            Lines others = asks;
            others.push_back("signal " + std::to_string(sig));
            EXPECT_EQ(r.other_lines(), others);
            EXPECT_EQ(Lines(r.lines.begin(), r.lines.begin() + 3), asks);
        }
    }
}

} // namespace
