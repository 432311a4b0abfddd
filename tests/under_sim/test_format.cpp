// SPDX-License-Identifier: GPL-2.0-or-later
// eurochip --format under the simulator: the JSON result as Python's json module reads it, the
// hex dump, the same verdicts and statuses whatever the format, and saved results replayed by
// the simulator's --card.
#include "runner.h"
#include "readout.h"
#include "result.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

std::string bits_text(const std::vector<int>& bits)
{
    std::string text;
    for (int b : bits)
        text += b ? '1' : '0';
    return text;
}

// The card's first bit is the high bit of the first digit.
std::string hex_of(const std::vector<int>& bits)
{
    std::string text;
    for (size_t i = 0; i < bits.size(); i += 4)
        text += "0123456789abcdef"[bits[i] << 3 | bits[i + 1] << 2 | bits[i + 2] << 1 | bits[i + 3]];
    return text;
}

runner::Result run_eurochip(const Lines& simulator_options, const Lines& arguments)
{
    Lines argv = {simulator()};
    argv.insert(argv.end(), simulator_options.begin(), simulator_options.end());
    argv.push_back(EUROCHIP);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runner::run(argv);
}

Lines with_format(Lines arguments, const char* format)
{
    arguments.insert(arguments.end(), {"--format", format});
    return arguments;
}

constexpr char kKeys[] = "format version bits hex reads unstable verdict";
// The means every read-out here goes through.
constexpr char kDevice[] = "{\"kind\":\"device\",\"path\":\"/dev/parport0\"}";

struct Case {
    const char* name;
    Lines simulator_options;
    const char* verdict;
    int status;
    std::string bits; // "" when nothing answered: no bits
};

} // namespace

// Every format leaves the statuses and standard error as the listing has them; hex and JSON
// carry the bits the listing shows.
TEST(Format, SameVerdictAndStatusInEveryFormat)
{
    if (!*PYTHON3)
        GTEST_SKIP() << "python3 not found";
    runner::TempDir dir;
    const Case cases[] = {
        {"read", {}, "read", 0, bits_text(sample_card())},
        {"no card", {"--no-card"}, "no-card", 3, std::string(128, '1')},
        {"a card of zeros", {"--card", dir.file("zeros", std::string(128, '0'))}, "no-card", 3,
         std::string(128, '0')},
        {"no port", {"--no-port"}, "no-port", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const runner::Result listing = run_eurochip(c.simulator_options, {});
        EXPECT_EQ(listing.status, c.status) << listing.err;
        EXPECT_EQ(run_eurochip(c.simulator_options, with_format({}, "listing")).out, listing.out);

        const runner::Result hex = run_eurochip(c.simulator_options, with_format({}, "hex"));
        EXPECT_EQ(hex.status, c.status);
        EXPECT_EQ(hex.err, listing.err);
        std::vector<int> bits;
        for (char d : c.bits)
            bits.push_back(d == '1');
        EXPECT_EQ(hex.out, c.bits.empty() ? "" : hex_of(bits) + "\n");

        const runner::Result json = run_eurochip(c.simulator_options, with_format({}, "json"));
        EXPECT_EQ(json.status, c.status);
        EXPECT_EQ(json.err, listing.err);
        ASSERT_TRUE(json.out.ends_with("}\n")) << json.out;
        EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one object on one line";
        const Json j = read_back(json.out);
        EXPECT_EQ(j.keys, std::string(kKeys) + " means");
        EXPECT_EQ(j.means, kDevice);
        EXPECT_EQ(j.bits, c.bits.empty() ? "None" : c.bits);
        EXPECT_EQ(j.hex, c.bits.empty() ? "None" : hex_of(bits));
        EXPECT_EQ(j.reads, "1");
        EXPECT_EQ(j.unstable, "");
        EXPECT_EQ(j.verdict, c.verdict);
    }
}

// The schema holds scripts to what the program writes: the objects below each break one rule of
// it and are refused; those they are made from are not.
TEST(Schema, RefusesWhatTheProgramNeverWrites)
{
    if (!*PYTHON3)
        GTEST_SKIP() << "python3 with python3-jsonschema not found";
    const std::string bits = bits_text(card_bits("1100101"));
    std::vector<int> digits;
    for (char d : bits)
        digits.push_back(d == '1');
    const std::string hex = hex_of(digits);
    auto object = [](const std::string& members, const std::string& means = kDevice) {
        return R"({"format":"eurochip-result","version":2,)" + members + R"(,"means":)" + means + "}";
    };
    const std::string card = R"("bits":")" + bits + R"(","hex":")" + hex + R"(")";
    const std::string none = R"("bits":null,"hex":null)";
    const std::string shaky = card + R"(,"reads":3,"unstable":[5],"verdict":"unstable")";
    const std::string failed = none + R"(,"reads":0,"unstable":[],"verdict":"error","error":"busy")";
    for (const std::string& good : {object(shaky + R"(,"compared":"card.txt","different":[7])"),
                                    object(failed + R"(,"message":"eurochip: held")", "null"),
                                    object(card + R"(,"reads":1,"unstable":[],"verdict":"read")", R"({"kind":"port","base":888})")})
        read_back(good);

    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(toupper(c)); });
    const struct {
        const char* name;
        std::string object;
    } cases[] = {
        {"no reads", object(card + R"(,"unstable":[],"verdict":"read")")},
        {"upper-case hex", object(R"("bits":")" + bits + R"(","hex":")" + upper + R"(","reads":1,"unstable":[],"verdict":"read")")},
        {"an error without its message", object(failed)},
        {"reads 17", object(card + R"(,"reads":17,"unstable":[],"verdict":"read")")},
        {"no read made, yet the bits", object(card + R"(,"reads":0,"unstable":[],"verdict":"read")")},
        {"unstable with no position", object(card + R"(,"reads":3,"unstable":[],"verdict":"unstable")")},
        {"position 0", object(card + R"(,"reads":3,"unstable":[0],"verdict":"unstable")")},
        {"position 129", object(shaky + R"(,"compared":"card.txt","different":[129])")},
        {"an unknown error cause", object(none + R"(,"reads":0,"unstable":[],"verdict":"error","error":"lost","message":"m")")},
        {"a misspelt member", object(card + R"(,"reads":1,"unstable":[],"verdict":"read","diferent":[])")},
        {"compared without different", object(shaky + R"(,"compared":"card.txt")")},
        {"compared where no card answered",
         object(R"("bits":")" + std::string(128, '1') + R"(","hex":")" + std::string(32, 'f') +
                R"(","reads":3,"unstable":[],"verdict":"no-card","compared":"card.txt","different":[])")},
        {"the version before", R"({"format":"eurochip-result","version":1,)" + shaky + R"(,"means":null})"},
        {"no means", R"({"format":"eurochip-result","version":2,)" + shaky + "}"},
        {"a means of another kind", object(shaky, R"({"kind":"serial","path":"/dev/ttyS0"})")},
        {"a member the means has not", object(shaky, R"({"kind":"port","base":888,"path":"/dev/port"})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const runner::Result python = runner::run({PYTHON3, RESULT_CHECK, RESULT_SCHEMA, c.object});
        EXPECT_NE(python.status, 0) << c.object;
        EXPECT_NE(python.err.find("ValidationError"), std::string::npos) << python.err;
    }
}

// Reads that disagree: the bits are each bit's majority over the reads, and the unstable
// positions (from 1) exactly those where the reads -v shows differ; "unstable" even where the
// majority is all alike, as the status 4 comes before 3.
TEST(Format, UnstableBitsAreThoseTheReadsDisagreeOn)
{
    if (!*PYTHON3)
        GTEST_SKIP() << "python3 not found";
    runner::TempDir dir;
    // With this seed no bit of the card of zeros flips in two reads of three: all 0 by majority.
    const Lines cards[] = {{"--bad-contact", "0.05:7"},
                           {"--card", dir.file("zeros", std::string(128, '0')), "--bad-contact", "0.02:1"}};
    for (const Lines& contact : cards) {
        const bool zeros = contact.size() > 2;
        SCOPED_TRACE(zeros ? "a card of zeros" : "the sample card");
        const runner::Result json = run_eurochip(contact, {"--reads", "3", "-v", "--format", "json"});
        EXPECT_EQ(json.status, 4) << json.err;

        Lines reads;
        std::istringstream err(json.err);
        for (std::string line; std::getline(err, line);)
            if (const size_t at = line.find(" of 3: "); line.starts_with("eurochip: read ") && at != std::string::npos)
                reads.push_back(line.substr(at + 7));
        ASSERT_EQ(reads.size(), 3u) << json.err;
        std::string majority, unstable;
        for (size_t n = 0; n < 128; n++) {
            const int ones = (reads[0][n] == '1') + (reads[1][n] == '1') + (reads[2][n] == '1');
            majority += ones >= 2 ? '1' : '0';
            if (ones == 1 || ones == 2) {
                if (!unstable.empty())
                    unstable += ' ';
                unstable += std::to_string(n + 1);
            }
        }
        ASSERT_NE(unstable, "") << "the simulated contact flipped no bit";
        if (zeros) {
            ASSERT_EQ(majority, std::string(128, '0')) << "a bit flipped in two reads";
        }

        const Json j = read_back(json.out);
        EXPECT_EQ(j.keys, std::string(kKeys) + " means");
        EXPECT_EQ(j.bits, majority);
        EXPECT_EQ(j.reads, "3");
        EXPECT_EQ(j.unstable, unstable);
        EXPECT_EQ(j.verdict, "unstable");

        std::vector<int> bits;
        for (char d : majority)
            bits.push_back(d == '1');
        EXPECT_EQ(j.hex, hex_of(bits));
        const runner::Result hex = run_eurochip(contact, {"--reads", "3", "--format", "hex"});
        EXPECT_EQ(hex.status, 4);
        EXPECT_EQ(hex.out, hex_of(bits) + "\n");
        EXPECT_EQ(run_eurochip(contact, {"--reads", "3"}).out, expected_listing(bits, "\n"));
    }
}

// Where nothing could be read (status 1) the object still comes, its verdict "error", its
// cause in one word, the reads begun and the message standard error got, once the card is off
// (a reader that holds the object up must not keep it powered); the hex dump stays empty.
TEST(Format, AFailedRunStillGivesAnObject)
{
    if (!*PYTHON3)
        GTEST_SKIP() << "python3 with python3-jsonschema not found";
    const struct {
        const char* name;
        Lines simulator_options, arguments;
        const char* cause;
        const char* reads;
        const char* said; // part of the message, in the object and on standard error
        const char* means; // the means had before it failed, None when none was
    } cases[] = {
        {"no means of access", {"--no-device", "--refuse-port"}, {}, "refused", "0", "/dev/parport0", "None"},
        {"a busy port", {"--busy", "30"}, {"--wait", "0"}, "busy", "0", "is still held by", "None"},
        {"a request that fails mid-read-out", {"--fail-access", "5"}, {}, "failed", "1", "the request PPRDATA",
         kDevice},
        {"a stop mid-read-out", {"--signal", "TSTP@100"}, {}, "interrupted", "1", "read-out interrupted by SIGTSTP",
         kDevice},
        {"a stop in the second read", {"--signal", "TSTP@700"}, {"--reads", "3"}, "interrupted", "2",
         "read-out interrupted by SIGTSTP", kDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines options = {"--quiet"};
        options.insert(options.end(), c.simulator_options.begin(), c.simulator_options.end());
        options.push_back(EUROCHIP);
        const Lines arguments = with_format(c.arguments, "json");
        options.insert(options.end(), arguments.begin(), arguments.end());
        const runner::Traced t = runner::run_traced(options);
        const runner::Result& json = t.run;
        EXPECT_EQ(json.status, 1) << json.err;
        EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one object on one line: " << json.out;
        const Json j = read_back(json.out);
        EXPECT_EQ(j.keys, std::string(kKeys) + " error message means");
        EXPECT_EQ(j.means, c.means);
        EXPECT_EQ(j.bits, "None");
        EXPECT_EQ(j.reads, c.reads);
        EXPECT_EQ(j.verdict, "error");
        EXPECT_EQ(j.error, c.cause);
        EXPECT_NE(j.message.find(c.said), std::string::npos) << j.message;
        EXPECT_EQ(j.message + "\n", json.err);

        const auto object = std::find_if(t.trace.begin(), t.trace.end(),
                                         [](const runner::Event& e) { return e.kind == "write" && e.port == 1; });
        ASSERT_NE(object, t.trace.end());
        EXPECT_EQ(std::find_if(object, t.trace.end(), [](const runner::Event& e) { return e.kind == "out" || e.kind == "in"; }),
                  t.trace.end()) << "a port access after the object";
        const auto off = std::find_if(std::make_reverse_iterator(object), t.trace.rend(),
                                      [](const runner::Event& e) { return e.kind == "out" || e.kind == "in"; });
        if (off != t.trace.rend()) {
            EXPECT_EQ(off->kind + " " + std::to_string(off->value), "out 0") << "the card powered when the object went out";
        }

        const runner::Result hex = run_eurochip(c.simulator_options, with_format(c.arguments, "hex"));
        EXPECT_EQ(hex.status, 1);
        EXPECT_EQ(hex.out, "");
    }
}

// A saved result is a card file: replayed by --card, it lists the bits it was read from.
TEST(Format, SavedResultsReplayAsTheCardTheyWereReadFrom)
{
    runner::TempDir dir;
    const std::vector<int> bits = card_bits("1100101");
    const std::string card = dir.file("card", bits_text(bits));
    for (const char* format : {"hex", "json"}) {
        SCOPED_TRACE(format);
        const runner::Result saved = run_eurochip({"--card", card}, {"--format", format});
        ASSERT_EQ(saved.status, 0) << saved.err;
        if (*PYTHON3 && std::string(format) == "json") {
            EXPECT_EQ(read_back(saved.out).verdict, "read");
        }
        const runner::Result replayed = run_eurochip({"--card", dir.file(format, saved.out)}, {});
        EXPECT_EQ(replayed.status, 0) << replayed.err;
        EXPECT_EQ(replayed.out, expected_listing(bits, "\n"));
    }
}

// A result that cannot be written fails the run as a listing does, once the card is off.
TEST(Format, FailedResultWriteIsStatus1)
{
    for (const char* format : {"hex", "json"}) {
        SCOPED_TRACE(format);
        const runner::Traced t = runner::run_traced({EUROCHIP, "--format", format}, runner::Output::Full);
        EXPECT_EQ(t.run.status, 1);
        EXPECT_NE(t.run.err.find("(No space left on device)"), std::string::npos)
            << t.run.err;
        EXPECT_EQ(t.last_access(), "out 0x378 0x00");
    }
}

namespace {

std::string with_crlf(const std::string& text)
{
    std::string dos;
    for (char c : text)
        dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return dos;
}

} // namespace

// A card read against a read-out saved in any of the forms eurochip writes: the same card is
// status 0; another has each differing bit named where the listing shows it, and status 5.
TEST(Compare, EachBitThatDiffersIsNamedWhereTheListingShowsIt)
{
    runner::TempDir dir;
    const std::vector<int> bits = card_bits("1100101");
    std::vector<int> other = bits;
    other[0] ^= 1;  // bit 1: line 4, column 3
    other[69] ^= 1; // bit 70: line 6, column 9
    const std::string card = dir.file("card", bits_text(bits));
    const std::string changed = dir.file("changed", bits_text(other));
    for (const char* format : {"listing", "hex", "json", "DOS listing"}) {
        SCOPED_TRACE(format);
        const bool dos = std::string(format) == "DOS listing";
        const runner::Result saved = run_eurochip({"--card", card}, with_format({}, dos ? "listing" : format));
        ASSERT_EQ(saved.status, 0) << saved.err;
        if (*PYTHON3 && std::string(format) == "json") {
            EXPECT_EQ(read_back(saved.out).verdict, "read");
        }
        const std::string file = dir.file(std::string("saved-") + format, dos ? with_crlf(saved.out) : saved.out);

        const runner::Result same = run_eurochip({"--quiet", "--card", card}, {"--compare", file});
        EXPECT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(same.out, expected_listing(bits, "\n"));
        EXPECT_EQ(same.err, "eurochip: the card read is the one saved in " + file + "\n");

        const runner::Result differs = run_eurochip({"--quiet", "--card", changed}, {"--compare", file});
        EXPECT_EQ(differs.status, 5);
        EXPECT_EQ(differs.out, expected_listing(other, "\n"));
        EXPECT_EQ(differs.err,
                  "eurochip: bit 1 differs from " + file + " (line 4, column 3 of the listing): read " +
                      char('0' + other[0]) + ", saved " + char('0' + bits[0]) + "\n" +
                      "eurochip: bit 70 differs from " + file + " (line 6, column 9 of the listing): read " +
                      char('0' + other[69]) + ", saved " + char('0' + bits[69]) + "\n" +
                      "eurochip: the card read differs from " + file +
                      " in 2 bits that every read gave alike: another card, or the card has changed since\n");
    }
    if (!*PYTHON3)
        GTEST_SKIP() << "python3 with python3-jsonschema not found: the JSON object is not checked";
    const std::string file = dir.file("saved.hex", run_eurochip({"--card", card}, {"--format", "hex"}).out);
    const runner::Result json = run_eurochip({"--card", changed}, {"--format", "json", "--compare", file});
    EXPECT_EQ(json.status, 5);
    const Json j = read_back(json.out);
    EXPECT_EQ(j.keys, std::string(kKeys) + " compared different means");
    EXPECT_EQ(j.reads, "3");
    EXPECT_EQ(j.verdict, "read");
    EXPECT_EQ(j.compared, file);
    EXPECT_EQ(j.different, "1 70");
}

// --compare reads three times unless --reads says otherwise: a bad contact, or a card pulled
// out, is the unstable bits of status 4, and only bits that every read gave alike make another
// card (status 5), named in "different" without the unstable ones.
TEST(Compare, ABadContactIsNotAnotherCardButAnotherCardThroughOneIs)
{
    runner::TempDir dir;
    const std::string saved = dir.file("saved", run_eurochip({}, {}).out);
    const std::string other = EXAMPLES "/card.txt";
    const struct {
        const char* name;
        Lines simulator_options, arguments;
        int status;
        const char* different; // with status 4; "-": not compared, the majority all 1
    } cases[] = {
        {"pulled out at bit 60", {"--pull-out", "60"}, {}, 4, "-"},
        {"a bad contact", {"--bad-contact", "0.02:1"}, {}, 4, ""},
        {"a bad contact read five times", {"--bad-contact", "0.02:1"}, {"--reads", "5"}, 4, ""},
        {"another card through a bad contact", {"--card", other, "--bad-contact", "0.02:1"}, {}, 5, nullptr},
        {"another card read once", {"--card", other}, {"--reads", "1"}, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines arguments = c.arguments;
        arguments.insert(arguments.end(), {"--compare", saved});
        const runner::Result listing = run_eurochip(c.simulator_options, arguments);
        EXPECT_EQ(listing.status, c.status) << listing.err;
        EXPECT_EQ(listing.err.find(" differs from ") != std::string::npos, c.status == 5) << listing.err;
        if (!*PYTHON3)
            continue;
        arguments.insert(arguments.end(), {"--format", "json", "-v"});
        const runner::Result json = run_eurochip(c.simulator_options, arguments);
        EXPECT_EQ(json.status, c.status);
        const Json j = read_back(json.out);
        EXPECT_EQ(j.reads, c.arguments.empty() ? "3" : c.arguments[1]);
        if (c.status == 4) {
            EXPECT_EQ(j.verdict, "unstable");
            EXPECT_EQ(j.different, c.different);
            continue;
        }
        // Every stable bit of the listing that is not the saved one's, and no other.
        const std::string kept = runner::read_file(saved);
        std::string saved_bits;
        for (size_t at = kept.find(":") + 1; at < kept.size(); at++)
            if (kept[at] == '0' || kept[at] == '1')
                saved_bits += kept[at];
        std::istringstream unstable(j.unstable);
        std::vector<bool> shaky(128);
        for (int n; unstable >> n;)
            shaky[size_t(n - 1)] = true;
        std::string expected;
        bool left_out = false;
        for (size_t n = 0; n < 128; n++) {
            const bool differs = j.bits[n] != saved_bits[n];
            left_out = left_out || (differs && shaky[n]);
            if (differs && !shaky[n]) {
                if (!expected.empty())
                    expected += ' ';
                expected += std::to_string(n + 1);
            }
        }
        EXPECT_EQ(j.different, expected);
        if (c.arguments.empty()) {
            EXPECT_TRUE(left_out) << "no unstable bit of the listing differs from the saved one";
        }
    }
}

// With --reads, a bit the reads disagree on is a bad contact's: said as unstable, never as a
// difference from the saved card. A card that did not answer is not compared.
TEST(Compare, AnUnstableBitIsNotADifferenceAndNoCardIsNotCompared)
{
    runner::TempDir dir;
    const std::string saved = dir.file("saved", run_eurochip({}, {"--format", "hex"}).out);
    const runner::Result shaky = run_eurochip({"--quiet", "--bad-contact", "0.05:7"}, {"--reads", "3", "--compare", saved});
    EXPECT_EQ(shaky.status, 4) << shaky.err;
    EXPECT_NE(shaky.err.find(" unstable (line "), std::string::npos) << shaky.err;
    EXPECT_EQ(shaky.err.find(" differs from "), std::string::npos) << shaky.err;
    EXPECT_NE(shaky.err.find("eurochip: the card read is the one saved in " + saved + ", but for "), std::string::npos)
        << shaky.err;

    const runner::Result none = run_eurochip({"--quiet", "--no-card"}, {"--compare", saved});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err.find(saved), std::string::npos) << none.err;
    if (*PYTHON3) {
        // Where nothing answered, nothing was compared: the object says neither.
        for (const char* nothing : {"--no-card", "--no-port"}) {
            SCOPED_TRACE(nothing);
            const runner::Result json = run_eurochip({nothing}, {"--compare", saved, "--format", "json"});
            EXPECT_EQ(json.status, 3);
            const Json j = read_back(json.out);
            EXPECT_EQ(j.keys, std::string(kKeys) + " means");
            EXPECT_EQ(j.reads, std::string(nothing) == "--no-port" ? "1" : "3");
        }
    }

    // A line that stayed high but for a few flips in single reads: unstable, and not compared
    // in JSON either.
    const std::string high = dir.file("high", std::string(128, '1') + "\n");
    const runner::Result flipped =
        run_eurochip({"--quiet", "--card", high, "--bad-contact", "0.01:1"}, {"--reads", "3", "--format", "json",
                                                                            "--compare", saved});
    EXPECT_EQ(flipped.status, 4) << flipped.err;
    EXPECT_EQ(flipped.err.find(" differs from "), std::string::npos) << flipped.err;
    if (!*PYTHON3)
        GTEST_SKIP() << "python3 with python3-jsonschema not found: the JSON object is not checked";
    const Json j = read_back(flipped.out);
    EXPECT_EQ(j.bits, std::string(128, '1'));
    EXPECT_EQ(j.verdict, "unstable");
    EXPECT_EQ(j.different, "-");
}

// The installed examples are what the program writes of their card.
TEST(Examples, AreWhatTheProgramWrites)
{
    const std::string card = std::string(EXAMPLES) + "/card.txt";
    EXPECT_EQ(run_eurochip({"--card", card}, {}).out, runner::read_file(card));
    EXPECT_EQ(run_eurochip({"--card", card}, {"--format", "hex"}).out, runner::read_file(EXAMPLES "/card.hex"));
    const std::string json = runner::read_file(EXAMPLES "/card.json");
    EXPECT_EQ(run_eurochip({"--card", card}, {"--format", "json"}).out, json);
    if (*PYTHON3) {
        EXPECT_EQ(read_back(json).verdict, "read");
    }
}

// The keep script keeps each card once under the user's data folder (or the one it is given),
// never in the current folder, even one the user cannot write; says a name was never kept; and
// tells a kept card from another.
TEST(Examples, TheKeepScriptKeepsEachCardOnceWithTheUsersData)
{
    const std::string script = EXAMPLES "/keep-and-check.sh";
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        runner::AsUser as(user);
        runner::TempDir home, here, elsewhere, cards;
        for (const runner::TempDir* dir : {&home, &elsewhere})
            ASSERT_EQ(chown(dir->path.c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(chmod(home.path.c_str(), 0755), 0);
        ASSERT_EQ(chmod(elsewhere.path.c_str(), 0755), 0);
        ASSERT_EQ(chmod(here.path.c_str(), 0555), 0); // the current folder: the user's to read only
        const std::string card = runner::reachable(cards.file("card", runner::read_file(EXAMPLES "/card.txt")), user);
        const std::string other = runner::reachable(cards.file("other", "10"), user);
        auto reading = [&](const std::string& card_file, const std::string& data) {
            return std::vector<std::string>{"HOME=" + home.path, "XDG_DATA_HOME=" + data,
                                            "EUROCHIP=" + runner::reachable(simulator(), user) + " --quiet --card " +
                                                card_file + " " + runner::reachable(EUROCHIP, user)};
        };
        // The script run from here, with these words.
        auto run = [&](const std::vector<std::string>& words, const std::string& card_file,
                       const std::string& data = "") {
            std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", here.path, script};
            argv.insert(argv.end(), words.begin(), words.end());
            return runner::run(argv, runner::Output::Pipe, reading(card_file, data));
        };
        const std::string kept = home.path + "/.local/share/eurochip/cards/one.json";

        const runner::Result first = run({"keep", "one"}, card);
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.out, "one: kept in " + kept + "\n");
        const std::string saved = runner::read_file(kept);
        EXPECT_TRUE(saved.starts_with("{\"format\":\"eurochip-result\"")) << saved;

        const runner::Result again = run({"keep", "one"}, other);
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.err, "one: already kept in " + kept + "; -f keeps this card in its place\n");
        EXPECT_EQ(runner::read_file(kept), saved) << "a kept card overwritten";

        EXPECT_EQ(run({"check", "one"}, card).out, "one: this is the card\n");
        const runner::Result differs = run({"check", "one"}, other);
        EXPECT_EQ(differs.status, 5) << differs.err;
        EXPECT_EQ(differs.out, "one: another card, or it has changed (the bits are named above)\n");

        const runner::Result never = run({"check", "two"}, card);
        EXPECT_EQ(never.status, 2);
        EXPECT_EQ(never.err, "two: never kept (no " + home.path + "/.local/share/eurochip/cards/two.json)\n");
        EXPECT_EQ(never.out, "");

        const runner::Result forced = run({"-f", "keep", "one"}, other);
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_EQ(run({"check", "one"}, other).out, "one: this is the card\n");

        // A folder given, or XDG_DATA_HOME; a relative one is ignored.
        EXPECT_EQ(run({"-d", elsewhere.path + "/mine", "keep", "three"}, card).out,
                  "three: kept in " + elsewhere.path + "/mine/three.json\n");
        EXPECT_EQ(run({"keep", "four"}, card, elsewhere.path).out,
                  "four: kept in " + elsewhere.path + "/eurochip/cards/four.json\n");
        EXPECT_EQ(run({"keep", "five"}, card, "data").out,
                  "five: kept in " + home.path + "/.local/share/eurochip/cards/five.json\n");

        EXPECT_EQ(run({"keep", "../six"}, card).status, 2);
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_empty(here.path, error)) << "something written in the current folder";
    }
}
