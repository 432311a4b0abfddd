// SPDX-License-Identifier: GPL-2.0-or-later
// eurochip --gpio under the simulator's GPIO chip (eurochip-sim --gpio): the card read as the
// port reads it, every ending with the card off, refusals with no line driven, the JSON and the
// port list. Skipped, saying so, by a simulator without a GPIO chip.
#include "runner.h"
#include "readout.h"

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

bool SimulatorHasAChip()
{
    return runner::run({simulator(), "--help"}).out.find("--gpio-lines") != std::string::npos;
}

#define NEEDS_A_CHIP()                                                                                                 \
    if (!SimulatorHasAChip())                                                                                          \
    GTEST_SKIP() << "this eurochip-sim has no GPIO chip (--gpio)"

runner::Traced RunReader(const Lines& simulator_options, const Lines& arguments)
{
    Lines args = simulator_options;
    args.push_back(EUROCHIP);
    args.insert(args.end(), arguments.begin(), arguments.end());
    return runner::run_traced(args);
}

// The trace's requests on the lines: "set vcc=1,clk=0,rst=0", "get io=1", ...
Lines LineRequests(const runner::Traced& t)
{
    Lines requests;
    for (const std::string& line : t.lines)
        if (line.starts_with("set ") || line.starts_with("get "))
            requests.push_back(line);
    return requests;
}

// The trace shows the lines' levels: an inverted line is off while high.
constexpr char kOff[] = "set vcc=0,clk=0,rst=0";

// The last setting of the lines is off, and the request's close comes after it.
bool OffThenLetGo(const runner::Traced& t, const std::string& off_levels = kOff)
{
    const auto off = std::find(t.lines.rbegin(), t.lines.rend(), off_levels);
    const auto set = std::find_if(t.lines.rbegin(), t.lines.rend(), [](const std::string& l) {
        return l.starts_with("set ");
    });
    const auto close = std::find(t.lines.rbegin(), t.lines.rend(), "close");
    return off != t.lines.rend() && off == set && close < off;
}

} // namespace

// Over the default wiring, and over another with inverted lines wired alike on both sides: the
// port's listing, each write one setting of the three outputs, each read-back and status read
// one reading, 652 in all, as on the port; the card off last, then the lines let go.
TEST(LinuxGpio, ReadsTheCardAsThePortDoes)
{
    NEEDS_A_CHIP();
    const runner::Traced port = RunReader({}, {});
    ASSERT_EQ(port.run.status, 0) << port.run.err;
    const struct {
        const char* name;
        Lines simulator_options, arguments;
        const char *on, *off; // the first setting (supply on) and the last
    } cases[] = {
        {"the default wiring", {"--gpio"}, {"--gpio", "gpiochip0"}, "set vcc=1,clk=0,rst=0", kOff},
        {"by label, lines inverted", {"--gpio-lines", "vcc=~5,clk=6,rst=~13,io=~19"},
         {"--gpio", "pinctrl-bcm2711:vcc=~GPIO5,clk=6,rst=~13,io=~GPIO19"}, "set vcc=0,clk=0,rst=1",
         "set vcc=1,clk=0,rst=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const runner::Traced t = RunReader(c.simulator_options, c.arguments);
        EXPECT_EQ(t.run.status, 0) << t.run.err;
        EXPECT_EQ(t.run.out, port.run.out);
        const Lines requests = LineRequests(t);
        ASSERT_EQ(requests.size(), 652u);
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](auto& l) { return l.starts_with("set "); }), 263);
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](auto& l) { return l.starts_with("get io"); }),
                  128);
        EXPECT_EQ(requests.front(), c.on);
        EXPECT_EQ(requests.back(), c.off);
        EXPECT_TRUE(OffThenLetGo(t, c.off));
        EXPECT_NE(t.run.err.find("card left unpowered"), std::string::npos) << t.run.err;
    }
}

// Every ending with the card off before the lines are let go: no card (status 3), a request
// that fails, a termination and a stop mid-read-out.
TEST(LinuxGpio, EveryEndingSwitchesTheCardOffFirst)
{
    NEEDS_A_CHIP();
    const struct {
        const char* name;
        Lines simulator_options;
        int status;
        const char* says;
    } cases[] = {
        {"no card", {"--no-card"}, 3, "all 128 bits read are 1"},
        {"a request that fails", {"--fail-access", "100"}, 1,
         "on /dev/gpiochip0 failed (Input/output error): read-out abandoned"},
        {"SIGTERM", {"--signal", "TERM@200"}, 143, ""},
        {"a stop", {"--signal", "TSTP@200"}, 1, "read-out interrupted by SIGTSTP: the card was switched off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines options = {"--gpio"};
        options.insert(options.end(), c.simulator_options.begin(), c.simulator_options.end());
        const runner::Traced t = RunReader(options, {"--gpio", "gpiochip0"});
        EXPECT_EQ(t.run.status, c.status) << t.run.err;
        EXPECT_NE(t.run.err.find(c.says), std::string::npos) << t.run.err;
        EXPECT_NE(t.run.err.find("card left unpowered"), std::string::npos) << t.run.err;
        if (c.status != 143) { // the kernel lets go of a killed program's lines itself
            EXPECT_TRUE(OffThenLetGo(t));
        }
    }
}

// Nothing taken, no line driven, status 1 and what to do: no chip, a refused node, a held line
// waited for in vain (its holder named).
TEST(LinuxGpio, RefusedWithoutDrivingALine)
{
    NEEDS_A_CHIP();
    const struct {
        const char* name;
        Lines simulator_options, arguments;
        const char* says;
    } cases[] = {
        {"no chip", {}, {"--gpio", "gpiochip0"}, "there is no GPIO chip gpiochip0"},
        {"no such label", {"--gpio"}, {"--gpio", "pinctrl-bcm2835"}, "there is no GPIO chip pinctrl-bcm2835"},
        {"a refused node", {"--gpio", "--refuse-device"}, {"--gpio", "gpiochip0"},
         "opening /dev/gpiochip0 refused (Permission denied)"},
        {"no such line", {"--gpio"}, {"--gpio", "gpiochip0:vcc=GPIO40,clk=27,rst=22,io=23"},
         "/dev/gpiochip0 has no line named GPIO40 (vcc)"},
        {"a held line", {"--gpio", "--busy", "30"}, {"--gpio", "gpiochip0", "--wait", "1"},
         "of /dev/gpiochip0 is still held by 'gpioset' at the end of the wait: nothing was touched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const runner::Traced t = RunReader(c.simulator_options, c.arguments);
        EXPECT_EQ(t.run.status, 1) << t.run.err;
        EXPECT_EQ(t.run.out, "");
        EXPECT_NE(t.run.err.find(c.says), std::string::npos) << t.run.err;
        EXPECT_TRUE(LineRequests(t).empty());
        for (const std::string& line : t.lines)
            EXPECT_FALSE(line.starts_with("request ")) << line;
    }
}

// The JSON says which chip and lines; --list-ports shows the chip's lines and their holders.
TEST(LinuxGpio, TheResultAndThePortListNameTheLines)
{
    NEEDS_A_CHIP();
    const runner::Traced json = RunReader({"--gpio", "--quiet"}, {"--gpio", "0", "--format", "json"});
    EXPECT_EQ(json.run.status, 0) << json.run.err;
    EXPECT_NE(json.run.out.find("\"means\":{\"kind\":\"gpio\",\"chip\":\"/dev/gpiochip0\",\"lines\":{\"vcc\":{"
                                "\"offset\":17,\"name\":\"GPIO17\",\"active_low\":false},"),
              std::string::npos)
        << json.run.out;
    if (*PYTHON3) {
        const runner::Result checked = runner::run({PYTHON3, RESULT_CHECK, RESULT_SCHEMA, json.run.out});
        EXPECT_EQ(checked.status, 0) << checked.err;
    }

    const runner::Traced list = RunReader({"--gpio", "--busy", "30", "--quiet"}, {"--list-ports"});
    EXPECT_EQ(list.run.status, 0) << list.run.err;
    for (const char* line : {"/dev/gpiochip0: gpiochip0 [pinctrl-bcm2711], 28 lines (--gpio gpiochip0)\n",
                             "  0 GPIO0: free\n", "  17 GPIO17: held by 'gpioset', vcc by default\n",
                             "  27 GPIO27: free, clk by default\n"})
        EXPECT_NE(list.run.out.find(line), std::string::npos) << line << " missing from: " << list.run.out;
    EXPECT_TRUE(LineRequests(list).empty());
}
