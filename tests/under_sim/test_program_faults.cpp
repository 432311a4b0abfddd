// SPDX-License-Identifier: GPL-2.0-or-later
// The Linux program under the simulator's faults: one table of faults and what the program
// makes of each; several reads against a bad contact, bit by bit; --delay on the trace's clock.
#include "program_faults.h"
#include "runner.h"

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

Program linux_program(const Lines& arguments = {})
{
    return Program{"Linux", EUROCHIP, "\n", {}, {}, {}, arguments};
}

Lines concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::string kOpen = "open /dev/parport0 ok";
const Lines kClaimed = {kOpen, kActiveRead, "claim ok"};
const Lines kReleased = {"release ok", "close"};
const Lines kDirect = {kBaseRead, kActiveRead, "ioperm 0x378 2 1 ok"};
// Power on, its read-back: nothing answers.
const Lines kNothingAnswers = {"out 0x378 0xf0", "in 0x378 0xff", "out 0x378 0x00"};

const std::string kNoCard = "all 128 bits read are 1: the card's output never went low";
const std::string kNoPort = "the data register of port 0x378 read back 0xff instead of the 0xf0 written: nothing answers";
const std::string kNoPortByDevice = "the data register of port 0x378 (through /dev/parport0) read back 0xff instead of the 0xf0";
const std::string kHolder = "'ppdev0' (a program going through /dev/parport0)";

std::string failed(const std::string& request, const std::string& error)
{
    return "the request " + request + " on /dev/parport0 failed (" + error +
           "): read-out abandoned, card switched off, no listing";
}

// The requests on the device are counted from the claim: access n of the read-out is request
// n + 1. Access 16 is the first status read; 400 the clock's rising edge for bit 78.
INSTANTIATE_TEST_SUITE_P(
    Linux, ProgramFault,
    ::testing::Values(
        FaultRow{"NoCard", linux_program(), {"--no-card"}, 3, kNoCard, card_bits("1"),
                 expected_accesses(card_bits("1")), concat({kClaimed, kReleased, {"exit 3"}})},
        FaultRow{"NoAdapter", linux_program(), {"--no-adapter"}, 3, kNoCard, card_bits("1"), floating_accesses(),
                 concat({kClaimed, kReleased, {"exit 3"}})},
        FaultRow{"NoPortByTheDevice", linux_program(), {"--no-port"}, 3, kNoPortByDevice, std::nullopt,
                 kNothingAnswers, concat({kClaimed, kReleased, {"exit 3"}})},
        FaultRow{"NoPortByPort", linux_program({"--port", "0x378"}), {"--no-port"}, 3, kNoPort, std::nullopt,
                 kNothingAnswers, concat({kDirect, {"exit 3"}})},
        FaultRow{"NoPortByTheFallback", linux_program(), {"--no-device", "--no-port"}, 3, kNoPort, std::nullopt,
                 kNothingAnswers, {"open /dev/parport0 ENOENT", kNoBase, "ioperm 0x378 2 1 ok", "exit 3"}},
        FaultRow{"FailedClaim", linux_program(), {"--fail-access", "1"}, 1,
                 "cannot claim the port by /dev/parport0 (Input/output error): nothing was touched",
                 std::nullopt, {}, {kOpen, kActiveRead, "claim EIO", "close", "exit 1"}},
        // An exclusive holder that has the port registered but not claimed: the kernel's file
        // shows no holder to name.
        FaultRow{"ExclusiveHolderNotHolding", linux_program(), {"--fail-access", "1:ENXIO"}, 1,
                 "the port of /dev/parport0 is held exclusively by another program: nothing was touched",
                 std::nullopt, {}, {kOpen, kActiveRead, "claim ENXIO", "close", "exit 1"}},
        // A stop and continue during the claim: asked again.
        FaultRow{"ClaimInterrupted", linux_program(), {"--fail-access", "1:EINTR"}, 0, "", sample_card(),
                 expected_accesses(sample_card()),
                 {kOpen, kActiveRead, "claim EINTR", "claim ok", "release ok", "close", "exit 0"}},
        // Cut short as the program's own timer does: taken by someone the kernel's file did not
        // show, waited for like any holder.
        FaultRow{"ClaimCutShortThenHad", linux_program(), {"--fail-access", "1:ETIMEDOUT"}, 0,
                 "the port of /dev/parport0 is held by another program: waiting for it to be released", sample_card(),
                 expected_accesses(sample_card()),
                 {kOpen, kActiveRead, "claim ETIMEDOUT", kActiveRead, "claim ok", "release ok", "close", "exit 0"}},
        FaultRow{"FailedPowerOn", linux_program(), {"--fail-access", "2"}, 1, failed("PPWDATA", "Input/output error"),
                 std::nullopt, {"out 0x378 0x00"}, concat({kClaimed, {"ioctl PPWDATA EIO"}, kReleased, {"exit 1"}})},
        FaultRow{"FailedReadBack", linux_program(), {"--fail-access", "3:ENXIO"}, 1,
                 failed("PPRDATA", "No such device or address"), std::nullopt,
                 {"out 0x378 0xf0", "out 0x378 0x00"},
                 concat({kClaimed, {"ioctl PPRDATA ENXIO"}, kReleased, {"exit 1"}})},
        FaultRow{"FailedStatusRead", linux_program(), {"--fail-access", "17:EBUSY"}, 1,
                 failed("PPRSTATUS", "Device or resource busy"), std::nullopt,
                 first_then_off(expected_accesses(sample_card()), 15),
                 concat({kClaimed, {"ioctl PPRSTATUS EBUSY"}, kReleased, {"exit 1"}})},
        FaultRow{"FailedClockMidReadOut", linux_program(), {"--fail-access", "401:EAGAIN"}, 1,
                 failed("PPWDATA", "Resource temporarily unavailable"), std::nullopt,
                 first_then_off(expected_accesses(sample_card()), 399),
                 concat({kClaimed, {"ioctl PPWDATA EAGAIN"}, kReleased, {"exit 1"}})},
        // Every bit read, but the switch-off failed: tried once more, and no listing.
        FaultRow{"FailedSwitchOff", linux_program(), {"--fail-access", "653"}, 1, failed("PPWDATA", "Input/output error"),
                 std::nullopt, first_then_off(expected_accesses(sample_card()), 651),
                 concat({kClaimed, {"ioctl PPWDATA EIO"}, kReleased, {"exit 1"}})},
        // The first read whole, the second cut short at a read-back: nothing of either listed.
        FaultRow{"FailedInTheSecondRead", linux_program({"--reads", "2"}), {"--fail-access", "700"}, 1,
                 failed("PPRDATA", "Input/output error"), std::nullopt,
                 first_then_off(repeated(expected_accesses(sample_card()), 2), 698),
                 concat({kClaimed, {"ioctl PPRDATA EIO"}, kReleased, {"exit 1"}})},
        FaultRow{"BusyNoWait", linux_program({"--wait", "0"}), {"--busy", "2"}, 1,
                 "the port of /dev/parport0 is still held by " + kHolder + ": nothing was touched",
                 std::nullopt, {}, {kOpen, kActiveRead, "close", "exit 1"}},
        // Holds that outlast any wait the machine's pace could stretch.
        FaultRow{"BusyBeyondTheWait", linux_program({"--wait", "1"}), {"--busy", "3600"}, 1,
                 "the port of /dev/parport0 is still held by " + kHolder + " at the end of the wait", std::nullopt,
                 {}, {kOpen, kActiveRead, "close", "exit 1"}},
        FaultRow{"BusyThenRead", linux_program({"--wait", "3600"}), {"--busy", "1"}, 0,
                 "the port of /dev/parport0 is held by " + kHolder +
                     ": waiting for it to be released (at most 3600 s)",
                 sample_card(), expected_accesses(sample_card()), concat({kClaimed, kReleased, {"exit 0"}}), 1'000'000},
        FaultRow{"BusyByPortNoWait", linux_program({"--port", "0x378", "--wait", "0"}), {"--busy", "2"}, 1,
                 "port 0x378 is that of parport0, held by " + kHolder + ": nothing was touched",
                 std::nullopt, {}, {kBaseRead, kActiveRead, "exit 1"}},
        FaultRow{"BusyByPortThenRead", linux_program({"--port", "0x378", "--wait", "3600"}), {"--busy", "1"}, 0,
                 "port 0x378 is that of parport0, held by " + kHolder +
                     ": waiting for it to be released (at most 3600 s)",
                 sample_card(), expected_accesses(sample_card()), concat({kDirect, {"exit 0"}}), 1'000'000}),
    fault_label);

// -v counts the read-backs that agreed only for a read-out that went to its end: not after a
// wrong one, nor after a failed request.
TEST(LinuxVerbose, NoReadBackCountForAReadOutCutShort)
{
    for (const Lines& fault : {Lines{"--no-port"}, Lines{"--fail-access", "3"}}) {
        SCOPED_TRACE(fault[0]);
        Lines args = fault;
        args.insert(args.end(), {EUROCHIP, "-v"});
        const runner::Result run = runner::run_traced(args).run;
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("eurochip: through /dev/parport0 (parport0), port claimed\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("read-backs of the data register"), std::string::npos) << run.err;
    }
}

// The listing as far as its first digits digits.
std::string listing_start(const std::vector<int>& bits, size_t digits)
{
    const std::string listing = expected_listing(bits, "\n");
    size_t at = listing.find(':');
    for (size_t seen = 0; seen < digits; at++)
        seen += listing[at] == '0' || listing[at] == '1';
    return listing.substr(0, at);
}

// On a terminal the digits read so far are already shown: a read-out cut short ends their line
// before it says so, and says that they are not a listing.
TEST(LinuxFaults, OnATerminalAReadOutCutShortEndsThePartialListing)
{
    struct Case {
        Lines options;
        size_t digits; // shown before the end
        std::string said;
    };
    const Case cases[] = {
        {{"--fail-access", "401"}, 77, "the request PPWDATA on /dev/parport0 failed (Input/output error): read-out "
                                       "abandoned, card switched off, the listing above is incomplete, throw it away\n"},
        {{"--signal", "TSTP@300"}, 57, "stopping; the listing above is incomplete, throw it away, run eurochip again\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        Lines args = c.options;
        args.push_back(EUROCHIP);
        const runner::Traced t = runner::run_traced(args, runner::Output::Terminal);
        EXPECT_EQ(t.run.status, 1);
        std::string written;
        for (const runner::Event& e : t.trace)
            if (e.kind == "write")
                written += e.bytes;
        EXPECT_EQ(written, listing_start(sample_card(), c.digits) + "\n");
        EXPECT_NE(t.run.err.find(c.said), std::string::npos) << t.run.err;
    }
}

// Each read's flips, from the trace: a read ends at its switch-off.
std::vector<std::vector<int>> flips_per_read(const runner::Traced& t, int reads)
{
    std::vector<std::vector<int>> flips(static_cast<size_t>(reads));
    size_t read = 0;
    for (const runner::Event& e : t.trace) {
        if (e.kind == "flip" && read < flips.size())
            flips[read].push_back(e.port);
        else if (e.kind == "out" && e.value == 0x00)
            read++;
    }
    return flips;
}

// Line and column (from 1) of bit n's digit in the listing: where a listing with only that bit
// set differs from one with none.
std::pair<int, int> where_listed(size_t n)
{
    std::vector<int> bits(128, 0);
    const std::string none = expected_listing(bits, "\n");
    bits[n] = 1;
    const std::string one = expected_listing(bits, "\n");
    int line = 1, column = 1;
    for (size_t i = 0; none[i] == one[i]; i++) {
        column++;
        if (none[i] == '\n')
            line++, column = 1;
    }
    return {line, column};
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& start)
{
    std::vector<std::string> found;
    for (size_t at = 0; (at = text.find(start, at)) != std::string::npos;) {
        const size_t end = text.find('\n', at);
        found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// What the program says of each read (-v) and of each bit that differed between them, and
// what it lists, held against the bits the trace says the contact flipped in each read.
TEST(LinuxReads, EachBitThatABadContactChangedIsNamed)
{
    struct Case {
        const char* contact;
        int reads;
        bool unstable; // whether any bit differs between the reads
    };
    // A tie between two reads is listed as the first gave it; flipping every bit every time
    // cannot be told from another card.
    for (const Case& c : {Case{"0.05:7", 5, true}, Case{"0.1:2", 2, true}, Case{"1", 3, false}}) {
        SCOPED_TRACE(std::string(c.contact) + " x" + std::to_string(c.reads));
        const runner::Traced t =
            runner::run_traced({"--bad-contact", c.contact, EUROCHIP, "--reads", std::to_string(c.reads), "-v"});
        const std::vector<std::vector<int>> flips = flips_per_read(t, c.reads);
        std::vector<std::vector<int>> seen(size_t(c.reads), sample_card());
        for (int k = 0; k < c.reads; k++) {
            for (int position : flips[size_t(k)])
                seen[size_t(k)][size_t(position - 1)] ^= 1;
            std::string digits;
            for (int bit : seen[size_t(k)])
                digits += char('0' + bit);
            const std::string said = "eurochip: read " + std::to_string(k + 1) + " of " +
                                     std::to_string(c.reads) + ": " + digits + "\n";
            EXPECT_NE(t.run.err.find(said), std::string::npos) << said << " not in " << t.run.err;
        }
        std::vector<int> listed(128);
        std::vector<std::string> unstable;
        for (size_t n = 0; n < 128; n++) {
            int ones = 0;
            for (const std::vector<int>& read : seen)
                ones += read[n];
            listed[n] = 2 * ones == c.reads ? seen[0][n] : 2 * ones > c.reads;
            if (ones != 0 && ones != c.reads) {
                const auto [line, column] = where_listed(n);
                unstable.push_back("eurochip: bit " + std::to_string(n + 1) + " unstable (line " +
                                   std::to_string(line) + ", column " + std::to_string(column) +
                                   " of the listing): " + std::to_string(ones) + (ones > 1 ? " reads" : " read") +
                                   " of " + std::to_string(c.reads) + " gave 1; bad contact?");
            }
        }
        EXPECT_EQ(!unstable.empty(), c.unstable);
        EXPECT_EQ(lines_starting(t.run.err, "eurochip: bit "), unstable);
        EXPECT_EQ(t.run.status, c.unstable ? 4 : 0) << t.run.err;
        EXPECT_EQ(t.run.out, expected_listing(listed, "\n"));
        EXPECT_EQ(t.accesses(), 652u * size_t(c.reads));
    }
}

// At least the delay between two successive writes of the data register, every one of them,
// by either means and from one read to the next; how much longer is the machine's business.
// A card pulled out during a read-out leaves the line floating high: one read lists the
// bits after it as 1s and cannot know better; two reads or more disagree, wherever it happens,
// and the read is never a good one.
TEST(LinuxReads, ACardPulledOutIsNeverAGoodReadOfSeveral)
{
    struct Case {
        long after; // bits presented
        int reads;
        int status;
    };
    for (const Case& c : {Case{60, 1, 0}, Case{60, 3, 4}, Case{128 + 60, 3, 4}, Case{2 * 128 + 60, 3, 4}}) {
        SCOPED_TRACE(std::to_string(c.after) + " bits, " + std::to_string(c.reads) + " reads");
        const runner::Traced t = runner::run_traced(
            {"--pull-out", std::to_string(c.after), EUROCHIP, "--reads", std::to_string(c.reads)});
        std::vector<int> listed = sample_card();
        for (size_t n = 0; n < 128; n++) {
            int ones = 0, first = -1;
            for (int k = 0; k < c.reads; k++) {
                const int bit = long(128 * k + n) < c.after ? sample_card()[n] : 1;
                ones += bit;
                first = first < 0 ? bit : first;
            }
            listed[n] = 2 * ones == c.reads ? first : 2 * ones > c.reads;
        }
        EXPECT_EQ(t.run.status, c.status) << t.run.err;
        EXPECT_EQ(t.run.out, expected_listing(listed, "\n"));
        // Gone as the card would present the next bit: at a falling clock edge.
        const auto pulled = std::find(t.lines.begin(), t.lines.end(), "pull-out");
        ASSERT_NE(pulled, t.lines.end());
        EXPECT_EQ(*(pulled - 1), "out 0x378 0xf0");
        EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "pull-out"), 1);
    }
}

TEST(LinuxDelay, EveryTwoWritesAtLeastTheDelayApart)
{
    struct Case {
        long delay;
        Lines arguments;
        int reads;
    };
    const Case cases[] = {
        {50, {}, 1}, {1000, {}, 1}, {4000, {}, 1}, {50, {"--port", "0x378"}, 1}, {4000, {"--port", "0x378"}, 1},
        {1000, {"--reads", "2"}, 2},
    };
    for (const Case& c : cases) {
        Lines args = {"--trace-times", EUROCHIP, "--delay", std::to_string(c.delay)};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(args[2] + " " + args[3] + (c.arguments.empty() ? "" : " " + c.arguments[0]));
        const runner::Traced t = runner::run_traced(args);
        EXPECT_EQ(t.run.status, 0) << t.run.err;
        EXPECT_EQ(t.run.out, expected_listing(sample_card(), "\n"));
        const TimedTrace trace = untimed(t.lines);
        long before = -1;
        int writes = 0;
        for (size_t n = 0; n < trace.lines.size(); n++) {
            if (!trace.lines[n].starts_with("out 0x378 "))
                continue;
            if (before >= 0) {
                EXPECT_GE(trace.times[n] - before, c.delay) << "write " << writes << ": " << trace.lines[n];
            }
            before = trace.times[n];
            writes++;
        }
        EXPECT_EQ(writes, 263 * c.reads);
    }
}

} // namespace
