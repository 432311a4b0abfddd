// SPDX-License-Identifier: GPL-2.0-or-later
// The command line, against the fake port: what each one chooses, and that help, version and
// every usage error end the program before any port is asked for.
#include "expected.h"
#include "fake/port.h"
#include "linux/acces/direct.h"
#include "linux/noyau.h"
#include "linux/options.h"

#include <gtest/gtest.h>

#include <sys/auxv.h>
#include <unistd.h>

using namespace fake;

// The identity the program reads, played by the test (linked with --wrap for each call); the
// process's own while none is played.
namespace {

struct Identity {
    unsigned long secure; // AT_SECURE: started setuid, setgid or with file capabilities
    uid_t real, effective;
};
const Identity* played;

} // namespace

extern "C" unsigned long __real_getauxval(unsigned long type);
extern "C" uid_t __real_getuid();
extern "C" uid_t __real_geteuid();

extern "C" unsigned long __wrap_getauxval(unsigned long type)
{
    return played && type == AT_SECURE ? played->secure : __real_getauxval(type);
}

extern "C" uid_t __wrap_getuid()
{
    return played ? played->real : __real_getuid();
}

extern "C" uid_t __wrap_geteuid()
{
    return played ? played->effective : __real_geteuid();
}

namespace {

struct Launch {
    int status;
    std::string output, errors;
    Moyen means;
    std::string device;
};

Launch Start(const std::vector<std::string>& arguments)
{
    Reset();
    choix = Choix{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Launch l;
    l.status = RunEurochip(arguments);
    l.means = choix.moyen;
    l.device = choix.peripherique;
    fflush(stdout);
    l.output = testing::internal::GetCapturedStdout();
    l.errors = testing::internal::GetCapturedStderr();
    return l;
}

struct ReadOut {
    const char* name;
    std::vector<std::string> arguments;
    Moyen means;
    const char* device;
    int port;
};

void PrintTo(const ReadOut& c, std::ostream* os) { *os << c.name; }

class ReadOutOptions : public testing::TestWithParam<ReadOut> {};

// Where the processor has no I/O ports, any --port: refused before anything is touched.
const std::string kNoPorts = "eurochip : --port : le processeur de cette machine n'a pas de ports d'E/S (seuls les "
                             "PC x86 en ont) : passez par le périphérique du port (--device CHEMIN)";

TEST_P(ReadOutOptions, ChooseTheMeansAndThePort)
{
    const ReadOut& c = GetParam();
    Launch l = Start(c.arguments);
    if (!ACCES_DIRECT && c.means == Moyen::Direct) {
        EXPECT_EQ(l.status, 2);
        EXPECT_EQ(l.errors, kNoPorts + "\nEssayez « eurochip --help » pour plus d'informations.\n");
        EXPECT_TRUE(journal.empty()) << "the port was asked for";
        return;
    }
    EXPECT_EQ(l.status, 0) << l.errors;
    EXPECT_EQ(l.errors, "");
    EXPECT_EQ(l.means, c.means);
    EXPECT_EQ(l.device, c.device);
    EXPECT_EQ(PortLPT, c.port);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0], (Event{Kind::Open, c.port, 0}));
    std::vector<Event> accesses;
    for (const Event& e : journal)
        if (e.kind == Kind::Write || e.kind == Kind::ReadBack || e.kind == Kind::Status)
            accesses.push_back(e);
    EXPECT_EQ(accesses, expected::Trace(expected::Alternating(), Settings{}.otherBits, c.port));
}

INSTANTIATE_TEST_SUITE_P(
    Case, ReadOutOptions,
    testing::Values(
        ReadOut{"no_option", {}, Moyen::Defaut, "/dev/parport0", 0x378},
        ReadOut{"end_of_options", {"--"}, Moyen::Defaut, "/dev/parport0", 0x378},
        ReadOut{"device", {"--device", "/dev/parport1"}, Moyen::Peripherique, "/dev/parport1", 0x378},
        ReadOut{"device_equals", {"--device=/dev/parport2"}, Moyen::Peripherique, "/dev/parport2", 0x378},
        ReadOut{"device_abbreviated", {"--dev", "/dev/parport1"}, Moyen::Peripherique, "/dev/parport1", 0x378},
        ReadOut{"port_hex", {"--port", "0x278"}, Moyen::Direct, "/dev/parport0", 0x278},
        ReadOut{"port_hex_capitals", {"--port=0XD010"}, Moyen::Direct, "/dev/parport0", 0xd010},
        ReadOut{"port_decimal", {"--port", "632"}, Moyen::Direct, "/dev/parport0", 0x278},
        ReadOut{"port_smallest", {"--port", "4"}, Moyen::Direct, "/dev/parport0", 4},
        ReadOut{"port_largest", {"--port", "0xfffc"}, Moyen::Direct, "/dev/parport0", 0xfffc},
        ReadOut{"port_lpt3", {"--port", "0x3bc"}, Moyen::Direct, "/dev/parport0", 0x3bc},
        ReadOut{"port_the_last_counts", {"--port", "0x278", "--port", "0x378"}, Moyen::Direct,
                "/dev/parport0", 0x378},
        ReadOut{"gpio", {"--gpio", "gpiochip0"}, Moyen::Gpio, "/dev/parport0", 0x378},
        ReadOut{"gpio_with_lines", {"--gpio=/dev/gpiochip1:vcc=~5,clk=6,rst=13,io=19"}, Moyen::Gpio, "/dev/parport0",
                0x378}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadLine {
    const char* name;
    std::vector<std::string> arguments;
    std::string line; // the line before the pointer to the help
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class UsageError : public testing::TestWithParam<BadLine> {};

TEST_P(UsageError, UsageOnStderrStatus2NothingTouched)
{
    Launch l = Start(GetParam().arguments);
    EXPECT_EQ(l.status, 2);
    EXPECT_EQ(l.output, "");
    EXPECT_EQ(l.errors, GetParam().line + "\nEssayez « eurochip --help » pour plus d'informations.\n");
    EXPECT_TRUE(journal.empty()) << "the port was asked for";
}

// Ours: the value, the option, what it takes.
std::string Invalid(const std::string& value, const std::string& option, const std::string& takes)
{
    return "eurochip : argument « " + value + " » invalide pour « --" + option + " » (" + takes + ")";
}

// What getopt_long refuses, in GNU's words.
std::string Refused(const std::string& what)
{
    return "eurochip : " + what;
}

const std::string kAddress = "un multiple de 4 de 4 à 0xfffc, en hexadécimal avec 0x ou en décimal";

// What a line with a --port value gets: its own refusal where there is direct access.
std::string Port(const std::string& line)
{
    return ACCES_DIRECT ? line : kNoPorts;
}

INSTANTIATE_TEST_SUITE_P(
    Case, UsageError,
    testing::Values(
        BadLine{"port_zero", {"--port", "0"}, Port(Invalid("0", "port", kAddress))},
        BadLine{"port_zero_hex", {"--port", "0x0"}, Port(Invalid("0x0", "port", kAddress))},
        BadLine{"port_ffff", {"--port", "0xffff"}, Port(Invalid("0xffff", "port", kAddress))},
        BadLine{"port_65535", {"--port", "65535"}, Port(Invalid("65535", "port", kAddress))},
        BadLine{"port_too_large", {"--port", "0x10378"}, Port(Invalid("0x10378", "port", kAddress))},
        BadLine{"port_overflowing", {"--port", "99999999999999999999"}, Port(Invalid("99999999999999999999", "port", kAddress))},
        BadLine{"port_negative", {"--port", "-888"}, Port(Invalid("-888", "port", kAddress))},
        BadLine{"port_plus_sign", {"--port", "+888"}, Port(Invalid("+888", "port", kAddress))},
        BadLine{"port_space", {"--port", " 888"}, Port(Invalid(" 888", "port", kAddress))},
        BadLine{"port_0x_alone", {"--port", "0x"}, Port(Invalid("0x", "port", kAddress))},
        BadLine{"port_followed_by_text", {"--port", "0x378z"}, Port(Invalid("0x378z", "port", kAddress))},
        BadLine{"port_leading_zero", {"--port", "0378"},
                Port(Invalid("0378", "port", "un 0 en tête n'est ici ni octal ni hexadécimal : l'hexadécimal prend 0x, "
                                             "comme dans 0x378"))},
        BadLine{"port_empty", {"--port="}, Port(Invalid("", "port", kAddress))},
        BadLine{"port_not_a_multiple_of_4", {"--port", "0x37a"}, Port(Invalid("0x37a", "port", kAddress))},
        BadLine{"port_one", {"--port", "1"}, Port(Invalid("1", "port", kAddress))},
        BadLine{"port_fffe", {"--port", "0xfffe"}, Port(Invalid("0xfffe", "port", kAddress))},
        BadLine{"port_without_value", {"--port"}, Refused("l'option « --port » requiert un argument")},
        BadLine{"reads_zero", {"--reads", "0"}, Invalid("0", "reads", "de 1 à 16")},
        BadLine{"reads_17", {"--reads", "17"}, Invalid("17", "reads", "de 1 à 16")},
        BadLine{"reads_text", {"--reads", "3x"}, Invalid("3x", "reads", "de 1 à 16")},
        BadLine{"delay_negative", {"--delay", "-1"}, Invalid("-1", "delay", "de 0 à 100000 microsecondes")},
        BadLine{"delay_too_long", {"--delay", "100001"}, Invalid("100001", "delay", "de 0 à 100000 microsecondes")},
        BadLine{"wait_empty", {"--wait="}, Invalid("", "wait", "de 0 à 3600 secondes")},
        BadLine{"wait_too_long", {"--wait", "3601"}, Invalid("3601", "wait", "de 0 à 3600 secondes")},
        BadLine{"format_unknown", {"--format", "xml"}, Invalid("xml", "format", "listing, hex ou json")},
        BadLine{"format_abbreviated", {"--format=js"}, Invalid("js", "format", "listing, hex ou json")},
        BadLine{"format_without_value", {"--format"}, Refused("l'option « --format » requiert un argument")},
        // Named as eurochip-sim names a file it cannot open or read.
        BadLine{"compare_missing_file", {"--compare", "/nonexistent/card.txt"},
                "eurochip : ouverture de /nonexistent/card.txt impossible (Aucun fichier ou dossier de ce type)"},
        BadLine{"compare_a_folder", {"--compare", "/"}, "eurochip : lecture de / impossible (est un dossier)"},
        BadLine{"compare_not_a_read_out", {"--compare", "/proc/self/status"},
                Invalid("/proc/self/status", "compare",
                        "pas une lecture d'eurochip : un listage de 128 bits, un vidage hexadécimal de 32 chiffres ou "
                        "un objet JSON")},
        BadLine{"verbose_with_a_value", {"--verbose=2"}, Refused("l'option « --verbose » ne permet pas d'argument")},
        BadLine{"device_without_value", {"--device"}, Refused("l'option « --device » requiert un argument")},
        BadLine{"device_empty", {"--device", ""}, Invalid("", "device", "le chemin d'un périphérique de port parallèle")},
        BadLine{"unknown_option", {"--prot", "0x278"}, Refused("option non reconnue « --prot »")},
        BadLine{"unknown_letter", {"-p", "0x278"}, Refused("option invalide -- « p »")},
        BadLine{"ambiguous_prefix", {"--ver"}, Refused("l'option « --ver » est ambiguë ; possibilités : '--verbose' '--version'")},
        BadLine{"ambiguous_prefix_with_a_value", {"--de=5"},
                Refused("l'option « --de » est ambiguë ; possibilités : '--device' '--delay'")},
        BadLine{"unknown_short_option_without_its_value", {"-vx"}, Refused("option invalide -- « x »")},
        BadLine{"unknown_letter_before_another", {"--verbose", "-xv"}, Refused("option invalide -- « x »")},
        BadLine{"help_with_value", {"--help=1"}, Refused("l'option « --help » ne permet pas d'argument")},
        BadLine{"extra_argument", {"0x278"}, "eurochip : opérande en trop « 0x278 »"},
        BadLine{"argument_after_end_of_options", {"--", "--port"}, "eurochip : opérande en trop « --port »"},
        BadLine{"help_and_extra_argument", {"-h", "x"}, "eurochip : opérande en trop « x »"},
        BadLine{"device_and_port", {"--device", "/dev/parport1", "--port", "0x278"},
               Port("eurochip : les options « --device » et « --port » s'excluent")},
        BadLine{"gpio_without_value", {"--gpio"}, Refused("l'option « --gpio » requiert un argument")},
        BadLine{"gpio_without_chip", {"--gpio", ":vcc=1,clk=2,rst=3,io=4"},
                Invalid(":vcc=1,clk=2,rst=3,io=4", "gpio",
                        "d'abord une puce GPIO : son chemin (/dev/gpiochip0), son nom (gpiochip0) ou son étiquette")},
        BadLine{"gpio_wiring_incomplete", {"--gpio", "gpiochip0:vcc=1,clk=2,rst=3"},
                Invalid("gpiochip0:vcc=1,clk=2,rst=3", "gpio",
                        "io n'est pas donnée : vcc, clk, rst et io demandent chacune une ligne")},
        BadLine{"gpio_and_device", {"--gpio", "gpiochip0", "--device", "/dev/parport1"},
                "eurochip : les options « --device » et « --gpio » s'excluent"},
        BadLine{"port_and_gpio", {"--port", "0x278", "--gpio", "gpiochip0"},
                Port("eurochip : les options « --port » et « --gpio » s'excluent")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Options, HelpAndVersionOnStdoutStatus0NothingTouched)
{
    const std::string version = "eurochip " EUROCHIP_VERSION "\n"
                                "Copyright (C) 2026 The eurochip developers\n"
                                "License GPL-2.0-or-later <https://gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
                                "This is free software: you are free to change and redistribute it.\n"
                                "There is NO WARRANTY, to the extent permitted by law.\n";
    const std::string usage = ACCES_DIRECT ? "Usage : eurochip [--device CHEMIN | --port ADRESSE | --gpio PUCE[:LIGNES]]\n"
                                           : "Usage : eurochip [--device CHEMIN | --gpio PUCE[:LIGNES]] [--reads N]\n";
    struct { std::vector<std::string> arguments; std::string start; } cases[] = {
        {{"--help"}, usage},
        {{"-h"}, usage},
        {{"--version"}, version},
        {{"-V"}, version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        Launch l = Start(c.arguments);
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(l.output.rfind(c.start, 0), 0u) << l.output;
        EXPECT_EQ(l.errors, "");
        EXPECT_TRUE(journal.empty());
    }
    EXPECT_EQ(Start({"--version"}).output, version);
    // Every option and every exit status is described.
    const std::string help = Start({"--help"}).output;
    // --port only where it may be used.
    EXPECT_EQ(help.find("--port") != std::string::npos, ACCES_DIRECT);
    EXPECT_EQ(help.find("0x378") != std::string::npos, ACCES_DIRECT);
    for (const char* word : {"--device", "--gpio", "--reads", "--delay", "--wait", "--format", "--compare",
                             "--verbose", "--list-ports", "--help", "--version", "\n  0  ", "\n  1  ", "\n  2  ",
                             "\n  3  ", "\n  4  ", "\n  5  "})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// The chip and its wiring reach the port layer as the command line gave them, the default
// wiring when it gave none.
TEST(Options, GpioChipAndWiring)
{
    ASSERT_EQ(Start({"--gpio=/dev/gpiochip1:vcc=~5,clk=6,rst=13,io=19"}).status, 0);
    EXPECT_STREQ(choix.puce, "/dev/gpiochip1");
    EXPECT_EQ(choix.cablage.lignes[Vcc].decalage, 5);
    EXPECT_TRUE(choix.cablage.lignes[Vcc].inverse);
    EXPECT_EQ(choix.cablage.lignes[Io].decalage, 19);
    ASSERT_EQ(Start({"--gpio", "gpiochip0"}).status, 0);
    EXPECT_STREQ(choix.puce, "gpiochip0");
    EXPECT_STREQ(choix.cablage.lignes[Vcc].nom, "GPIO17");
    EXPECT_FALSE(choix.cablage.lignes[Vcc].inverse);
    EXPECT_EQ(Start({}).means, Moyen::Defaut);
}

TEST(Options, DelayWaitVerbose)
{
    Launch l = Start({"--delay", "250", "--wait=0", "-v"});
    EXPECT_EQ(l.status, 0) << l.errors;
    EXPECT_EQ(choix.delai, 250);
    EXPECT_EQ(choix.attente, 0);
    EXPECT_TRUE(choix.bavard);
    Start({});
    EXPECT_EQ(choix.delai, 0);
    EXPECT_EQ(choix.attente, 10);
    EXPECT_FALSE(choix.bavard);
}

// Run with raised privileges by a user other than root, --port goes only to a parallel port:
// the three usual bases or one the kernel found. Without them, or as root, anywhere.
TEST(Options, UnderPrivilegesOnlyAParallelPort)
{
    const int kernel[] = {0xd010, 0xd020};
    struct { int base; bool raised, root, allowed; } cases[] = {
        {0x378, true, false, true},  {0x278, true, false, true},   {0x3bc, true, false, true},
        {0xd010, true, false, true}, {0xd020, true, false, true},  {0xcf8, true, false, false},
        {0x3f8, true, false, false}, {0xd014, true, false, false}, {0xcf8, false, false, true},
        {0xcf8, true, true, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.base << " raised " << c.raised << " root " << c.root);
        EXPECT_EQ(PortPermis(c.base, c.raised, c.root, kernel, 2), c.allowed);
    }
    EXPECT_FALSE(PortPermis(0xd010, true, false, kernel, 0)) << "a base the kernel does not list";
}

// The same judged on the ids the program is started with: the user who started it decides, not
// the privilege it was given.
TEST(Options, UnderPrivilegesTheUserWhoStartedItDecides)
{
    if (!ACCES_DIRECT)
        GTEST_SKIP() << "no --port on a processor without I/O ports";
    const struct {
        const char* start;
        Identity identity;
        bool anywhere;
    } cases[] = {
        {"setuid root, by a user", {1, 1000, 0}, false},
        {"with file capabilities, by a user", {1, 1000, 1000}, false},
        {"with raised privileges, by root", {1, 0, 0}, true},
        {"by root", {0, 0, 0}, true},
        {"by a user, without privileges", {0, 1000, 1000}, true},
    };
    const char* const kernel = racineNoyau;
    racineNoyau = "/nonexistent"; // no port of the kernel's beyond the usual three
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        played = &c.identity;
        const Launch reset = Start({"--port", "0xcf8"});
        const Launch usual = Start({"--port", "0x278"});
        played = nullptr;
        EXPECT_EQ(reset.status == 2, !c.anywhere) << reset.errors;
        EXPECT_EQ(reset.errors.find("--port 0xcf8 refusé") != std::string::npos, !c.anywhere) << reset.errors;
        EXPECT_EQ(usual.status, 0) << usual.errors;
    }
    racineNoyau = kernel;
}

} // namespace
