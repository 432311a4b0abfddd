// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated GPIO chip (--gpio) as a program speaking the kernel's v2 interface finds it:
// each answer the kernel's, errno included; the card on the lines; the faults that name it.
#include "runner.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The probe's output, one step a line.
Lines output_lines(const std::string& out)
{
    Lines lines;
    size_t from = 0;
    for (size_t at; (at = out.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(out.substr(from, at - from));
    return lines;
}

// eurochip-sim --trace ... OPTIONS gpio_probe open=/dev/gpiochip0 STEPS.
runner::Traced probe(const Lines& options, const Lines& steps, bool open = true)
{
    Lines args = options;
    args.push_back(GPIO_PROBE);
    if (open)
        args.push_back("open=/dev/gpiochip0");
    args.insert(args.end(), steps.begin(), steps.end());
    return runner::run_traced(args);
}

struct Answers {
    const char* name;
    Lines steps;
    Lines said; // after "open ok"
};

void PrintTo(const Answers& a, std::ostream* os) { *os << a.name; }

class ChipAnswers : public ::testing::TestWithParam<Answers> {};

TEST_P(ChipAnswers, AsTheKernelAnswers)
{
    const Answers& a = GetParam();
    const runner::Traced r = probe({"--gpio", "--quiet"}, a.steps);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    Lines said = {"open ok"};
    said.insert(said.end(), a.said.begin(), a.said.end());
    EXPECT_EQ(output_lines(r.run.out), said);
}

// A request of one line (17, vcc) as an output, the probe's consumer named.
const std::string kOne = "request=17/out";

INSTANTIATE_TEST_SUITE_P(
    Gpio, ChipAnswers,
    ::testing::Values(
        Answers{"ChipAndLineInfo",
                {"chip-info", "line-info=17", "line-info=0", "line-info=27", "line-info=28", "line-info-padding=17"},
                {"chip-info gpiochip0 pinctrl-bcm2711 28", "line-info 17 GPIO17 - in 0", "line-info 0 GPIO0 - in 0",
                 "line-info 27 GPIO27 - in 0", "line-info EINVAL", "line-info EINVAL"}},
        Answers{"ARequestHoldsItsLinesAsConfigured",
                {"request=17,5/out+low+od/0/last-in", "line-info=17", "line-info=5", "request=5/in/0/no-consumer",
                 "request=6/in/0/no-consumer", "line-info=6"},
                {"request ok", "line-info 17 GPIO17 probe used+out+low+od 0", "line-info 5 GPIO5 probe used+in 0",
                 "request EBUSY", "request ok", "line-info 6 GPIO6 ? used+in 0"}},
        // A request's lines up to a refused one were set up, and are let go as they stand.
        Answers{"ARefusedRequestLetsItsLinesGo",
                {"request=17,40/out", "request=17,17/out", "line-info=17", kOne},
                {"request EINVAL", "request EBUSY", "line-info 17 GPIO17 - out 0", "request ok"}},
        Answers{"ClosedOrDeadRequestsLetGo",
                {kOne, "dup-request", "request=17/in", "close-request", "request=17/in", "fork-get=1",
                 "line-info=17"},
                {"request ok", "dup-request ok", "request EBUSY", "close-request ok", "request ok", "child-get 0",
                 "line-info 17 GPIO17 probe used+in 0"}},
        Answers{"RequestsRefused",
                {"request=17/out/0/no-lines", "request=17/out/0/65-lines", "request=17/out/0/padding",
                 "request=17/out/0/config-padding", "request=17/out/0/11-attrs", "request=17/out/0/attr-padding",
                 "request=17/out/0/unused-attr", "request=17/in+out", "request=17/od", "request=17/out+od+os",
                 "request=17/pu", "request=17/in+pu+pd", "request=17/out+bit40", "request=17/rise",
                 "request=17/out+used", "request=17/in+hte", "request=17/out/0/debounce", "request-fault"},
                {"request EINVAL", "request EINVAL", "request EINVAL", "request EINVAL", "request EINVAL",
                 "request EINVAL", "request EINVAL", "request EINVAL", "request EINVAL", "request EINVAL",
                 "request EINVAL", "request EINVAL", "request EINVAL", "request EINVAL", "request EINVAL",
                 "request EOPNOTSUPP", "request EINVAL", "request-fault EFAULT"}},
        // Logical values: an active-low line's 1 is low; a read of an output reads its level,
        // whatever bits the program's struct held before.
        Answers{"ValuesSetAndGot",
                {"request=17,27,22,23/out/0x5/last-in", "get=0x7", "get=0x5/0x7", "get=0xfa/0x7", "set=0x2/0x2",
                 "get=0x7", "set=0x1/0x9", "set=0/0", "set=0/0x10", "get=0", "get-fault"},
                {"request ok", "get 0x5", "get 0x5", "get 0x5", "set ok", "get 0x7", "set EPERM", "set EINVAL",
                 "set EINVAL", "get EINVAL", "get-fault EFAULT"}},
        // Logical values: an active-low line's 1 is low. Open drain lets a high go to the pulls
        // (GPIO5's up, GPIO12's down); a reconfiguration's flags replace the request's.
        Answers{"ActiveLowAndOpenDrain",
                {"request=5,12/out+low/0x3", "get=3", "config=in+low", "get=3", "config=out+od/0x3", "get=3",
                 "config=out+od/0", "get=3"},
                {"request ok", "get 0x3", "config ok", "get 0x2", "config ok", "get 0x1", "config ok", "get 0x0"}},
        Answers{"ReconfiguredLines",
                {"request=17,27/out", "config=in", "set=1/1", "config=out/0x1", "get=3", "config=", "get=3",
                 "config=in+out", "config=out/0/debounce", "config=in+rt", "line-info=17"},
                {"request ok", "config ok", "set EPERM", "config ok", "get 0x1", "config ok", "get 0x1",
                 "config EINVAL", "config EINVAL", "config ok", "line-info 17 GPIO17 probe used+in+rt 0"}},
        Answers{"WrongFilesAndRequests",
                {kOne, "on-chip", "on-request", "unknown", "on-other", "unwatch=3", "unwatch=28"},
                {"request ok", "on-chip EINVAL", "on-request EINVAL", "unknown EINVAL", "on-other ENOTTY",
                 "unwatch EBUSY", "unwatch EINVAL"}},
        // The request's fd as the kernel gives it: a file of its own, closed at an exec; no events.
        Answers{"TheRequestsFd", {kOne, "request-fd", "read-request"},
                {"request ok", "request-fd anon cloexec", "read-request EINVAL"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What needs events, or the v1 interface, is not emulated: the run stops, saying so.
TEST(GpioChip, WhatItDoesNotEmulateStopsTheRun)
{
    const struct {
        Lines steps;
        const char* says;
    } cases[] = {
        {{"watch"}, "GPIO_V2_GET_LINEINFO_WATCH_IOCTL on the GPIO chip: not emulated"},
        {{"v1-line-info"}, "GPIO_GET_LINEINFO_IOCTL on the GPIO chip: not emulated"},
        {{"request=23/in+rise"}, "edge detection and debouncing are not emulated"},
        {{"request=23/in", "config=in/0/debounce"}, "edge detection and debouncing are not emulated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps.back());
        const runner::Traced r = probe({"--gpio"}, c.steps);
        EXPECT_EQ(r.run.status, 125);
        EXPECT_NE(r.run.err.find(c.says), std::string::npos) << r.run.err;
        EXPECT_EQ(r.lines.back(), "tool-error 125");
    }
}

// The card on the default wiring: the read-out of the reader's own mapping, its accesses and
// the trace's words for them.
TEST(GpioChip, ACardReadOverTheLines)
{
    const runner::Traced r = probe({"--gpio"}, {"request=17,27,22,23/out/0/last-in", "readout"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const runner::Traced port = runner::run_traced({"--quiet", EUROCHIP});
    std::string bits;
    for (char c : port.run.out)
        if (c == '0' || c == '1')
            bits += c;
    EXPECT_EQ(output_lines(r.run.out).back(), "readout " + bits);
    EXPECT_EQ(r.accesses(), 652u);
    const Lines start = {"open /dev/gpiochip0 ok", "write 1 " + runner::hex("open ok\n"), "request vcc,clk,rst,io ok",
                         "write 1 " + runner::hex("request ok\n"), "set vcc=1,clk=0,rst=0", "get vcc=1,clk=0,rst=0",
                         "set vcc=1,clk=0,rst=1"};
    ASSERT_GE(r.lines.size(), start.size());
    EXPECT_EQ(Lines(r.lines.begin(), r.lines.begin() + long(start.size())), start);
    EXPECT_NE(r.run.err.find("eurochip-sim: 652 GPIO accesses, 129 clock pulses, 128 bits presented, card left "
                             "unpowered\n"),
              std::string::npos)
        << r.run.err;
}

// The reader's own read-out over the chip: access for access the port's, each write of the data
// register a setting of the three outputs, each read-back a reading of them, each status read
// one of io (BUSY inverted).
TEST(GpioChip, TheReadersAccessesAreThePortsInOrder)
{
    const runner::Traced port = runner::run_traced({"--quiet", EUROCHIP});
    const runner::Traced gpio = runner::run_traced({"--quiet", "--gpio", EUROCHIP, "--gpio", "gpiochip0"});
    ASSERT_EQ(gpio.run.status, 0) << gpio.run.err;
    EXPECT_EQ(gpio.run.out, port.run.out);
    Lines expected;
    for (const runner::Event& e : port.trace) {
        const auto lines = [](int data) {
            return "vcc=" + std::to_string((data & 0xF0) == 0xF0) + ",clk=" + std::to_string((data >> 1) & 1) +
                   ",rst=" + std::to_string((data >> 2) & 1);
        };
        if (e.kind == "out")
            expected.push_back("set " + lines(e.value));
        else if (e.kind == "in" && e.port == 0x378)
            expected.push_back("get " + lines(e.value));
        else if (e.kind == "in")
            expected.push_back(std::string("get io=") + (e.value & 0x80 ? "0" : "1"));
    }
    ASSERT_EQ(expected.size(), 652u);
    EXPECT_EQ(gpio.access_lines(), expected);
}

// Every fault option names the chip with --gpio; without it there is no chip at all.
TEST(GpioChip, FaultsOnTheChip)
{
    const struct {
        const char* name;
        Lines options;
        Lines steps;
        Lines said;
    } cases[] = {
        {"no --gpio", {}, {}, {"open ENOENT"}},
        {"--no-device", {"--gpio", "--no-device"}, {}, {"open ENOENT"}},
        {"--refuse-device", {"--gpio", "--refuse-device"}, {}, {"open EACCES"}},
        {"--busy", {"--gpio", "--busy", "60"}, {"line-info=17", "request=27,22,17/out", "request=27,22/out"},
         {"open ok", "line-info 17 GPIO17 gpioset used+out 0", "request EBUSY", "request ok"}},
        {"--fail-access", {"--gpio", "--fail-access", "2:ENODEV"}, {"chip-info", "chip-info", "chip-info"},
         {"open ok", "chip-info gpiochip0 pinctrl-bcm2711 28", "chip-info ENODEV",
          "chip-info gpiochip0 pinctrl-bcm2711 28"}},
        {"--no-card", {"--gpio", "--no-card"}, {"request=17,27,22,23/out/0/last-in", "readout"},
         {"open ok", "request ok", "readout " + std::string(128, '1')}},
        // The adapter inverts io: its bit 1 reads low.
        {"--gpio-lines", {"--gpio-lines", "vcc=17,clk=27,rst=22,io=~23", "--no-card"},
         {"request=17,27,22,23/out/0/last-in", "readout"},
         {"open ok", "request ok", "readout " + std::string(128, '0')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines options = c.options;
        options.push_back("--quiet");
        const runner::Traced r = probe(options, c.steps);
        EXPECT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_EQ(output_lines(r.run.out), c.said);
    }
}

// The card and its faults are the port's own: pulled out, or with a bad contact, it gives over
// the lines the bits it gives on the port.
TEST(GpioChip, TheCardsFaultsAsOnThePort)
{
    for (const Lines& fault : {Lines{"--pull-out", "60"}, Lines{"--bad-contact", "0.3:7"}}) {
        SCOPED_TRACE(fault[0]);
        Lines options = fault;
        options.push_back("--quiet");
        Lines port_args = options;
        port_args.push_back(EUROCHIP);
        const runner::Traced port = runner::run_traced(port_args);
        std::string bits;
        for (char c : port.run.out)
            if (c == '0' || c == '1')
                bits += c;
        options.push_back("--gpio");
        const runner::Traced gpio = probe(options, {"request=17,27,22,23/out/0/last-in", "readout"});
        EXPECT_EQ(output_lines(gpio.run.out).back(), "readout " + bits);
        const auto faults = [](const runner::Traced& t) {
            Lines lines;
            for (const std::string& line : t.lines)
                if (line.starts_with("flip ") || line == "pull-out")
                    lines.push_back(line);
            return lines;
        };
        EXPECT_EQ(faults(gpio), faults(port));
        EXPECT_FALSE(faults(port).empty());
    }
}

// The waveform's scopes: the card's contacts, then the four wired lines by their names.
TEST(GpioChip, TheWaveformShowsTheLines)
{
    const runner::TempDir dir;
    const std::string vcd = dir.path + "/lines.vcd";
    const runner::Traced r =
        probe({"--gpio-lines", "vcc=5,clk=6,rst=13,io=19", "--quiet", "--vcd", vcd}, {"request=5/out/1"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const std::string dump = runner::read_file(vcd);
    for (const char* wire : {"$scope module card $end", "C1_Vcc", "$scope module gpio $end", "$var wire 1 g0 GPIO5 $end",
                             "$var wire 1 g3 GPIO19 $end"})
        EXPECT_NE(dump.find(wire), std::string::npos) << wire;
    EXPECT_EQ(dump.find("$scope module port"), std::string::npos);
    // The supply line driven high: the card powered at once, its first bit (1) on io.
    EXPECT_NE(dump.find("1v\n1o\n1g0\n1g3\n"), std::string::npos) << dump;
}

// --signal after the N-th access of the lines, and the card left unpowered by the probe's end
// or not: the summary says which.
TEST(GpioChip, SignalAfterAnAccessAndTheCardsState)
{
    const runner::Traced r = probe({"--gpio", "--signal", "TERM@3"}, {"request=17/out", "set=1/1", "get=1", "get=1"});
    EXPECT_EQ(r.run.status, 128 + 15);
    EXPECT_EQ(r.accesses(), 3u);
    EXPECT_EQ(r.lines.back(), "signal 15");
    EXPECT_NE(r.run.err.find("3 GPIO accesses, 0 clock pulses, 0 bits presented, card left powered"),
              std::string::npos)
        << r.run.err;
}

} // namespace
