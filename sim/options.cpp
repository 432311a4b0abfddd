// SPDX-License-Identifier: GPL-2.0-or-later
#include "options.h"

#include "language.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <strings.h>

namespace sim {

const char kHelp[] = N_(
    "Usage: eurochip-sim [OPTION...] PROGRAM [ARG...]\n"
    "       eurochip-sim -h | --help | -V | --version\n"
    "Runs PROGRAM as if a Eurochip card adapter sat on the parallel port at 0x378\n"
    "(reachable as /dev/parport0 and by direct access), and shows what it did on\n"
    "the port. A PROGRAM whose name ends in .COM runs as an MS-DOS image on an\n"
    "emulated CPU.\n"
    "\n"
    "The card:\n"
    "      --card FILE        the card's bits: digits 0 and 1, a saved listing, a hex\n"
    "                         dump or a saved JSON read-out (without it, a built-in\n"
    "                         sample card)\n"
    "      --no-card          no card in the adapter: the output line floats high\n"
    "      --bad-contact RATE[:SEED]\n"
    "                         each bit the card presents is flipped with probability\n"
    "                         RATE (0 to 1), the same flips for the same SEED; each\n"
    "                         is a trace line flip N\n"
    "      --pull-out N       the card is pulled out of the adapter once it has\n"
    "                         presented N bits (counted from the start): from the\n"
    "                         next one on, the line floats high\n"
    "\n"
    "The simulated PC:\n"
    "      --gpio             the adapter on a GPIO chip instead, /dev/gpiochip0,\n"
    "                         with a Raspberry Pi's lines GPIO0 to GPIO27, wired\n"
    "                         vcc=GPIO17,clk=GPIO27,rst=GPIO22,io=GPIO23; the device\n"
    "                         options below then name the chip\n"
    "      --gpio-lines LINES the same, wired as LINES: vcc=L,clk=L,rst=L,io=L, each\n"
    "                         L an offset or a line's name, ~ before it for a line\n"
    "                         the adapter inverts\n"
    "      --refuse-port      ioperm and iopl fail with EPERM\n"
    "      --no-device        no /dev/parport0: opening it fails with ENOENT\n"
    "      --refuse-device    opening /dev/parport0 fails with EACCES\n"
    "      --no-adapter       nothing plugged into the port: the status lines float\n"
    "                         (0x7f)\n"
    "      --no-port          nothing at the port's address: every read gives 0xff,\n"
    "                         writes vanish\n"
    "      --busy SECONDS     another program holds /dev/parport0 for SECONDS:\n"
    "                         PPCLAIM waits\n"
    "      --fail-access N[:ERRNO]\n"
    "                         the N-th request on the device fails with ERRNO (EIO\n"
    "                         by default)\n"
    "      --signal SIG@N     delivers SIG (a number or a name: INT, SIGTERM, 15)\n"
    "                         right after the N-th port access (a DOS program gets\n"
    "                         only INT, as a Ctrl-Break)\n"
    "\n"
    "What it shows:\n"
    "      --trace FILE       every event, one a line: port accesses, output, the end\n"
    "      --trace-times      each trace line starts with the time in us since the\n"
    "                         program started\n"
    "      --vcd FILE         a waveform of the port (Value Change Dump) for GTKWave\n"
    "                         or PulseView\n"
    "  -q, --quiet            no summary at the end\n"
    "\n"
    "  -h, --help             this help, then exit\n"
    "  -V, --version          the version, then exit\n"
    "\n"
    "At the end one line on standard error sums up the port accesses and the card's\n"
    "state, where PROGRAM touched the port or its device; warnings follow for what\n"
    "a real card would not like (not with --quiet).\n"
    "\n"
    "Exit status: the program's own, or 128+N when signal N ended it; the\n"
    "simulator's own failures: 125 (bad options, a bad card file, a trace or\n"
    "waveform not written in full, an access or request it does not emulate), 126\n"
    "(PROGRAM cannot be run), 127 (not found).\n"
    "\n"
    "Full documentation: man eurochip-sim\n");

const char kVersion[] =
    "eurochip-sim " EUROCHIP_VERSION "\n"
    "Copyright (C) 2026 The eurochip developers\n"
    "License GPL-2.0-or-later <https://gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

namespace {

bool parse_number(const char* text, long low, long high, long* value)
{
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end;
    long n = strtol(text, &end, 10);
    if (errno || *end || n < low || n > high)
        return false;
    *value = n;
    return true;
}

// A decimal number from low to high, the whole text.
bool parse_decimal(const char* text, double low, double high, double* value)
{
    if ((*text < '0' || *text > '9') && *text != '.')
        return false;
    errno = 0;
    char* end;
    const double x = strtod(text, &end);
    if (errno || *end || !(x >= low && x <= high))
        return false;
    *value = x;
    return true;
}

// An errno by its name (EIO) or its number.
int errno_number(const char* text)
{
    long n;
    if (parse_number(text, 1, 4095, &n))
        return int(n);
    for (int e = 1; e < 4096; e++) {
        const char* name = strerrorname_np(e);
        if (name && strcmp(name, text) == 0)
            return e;
    }
    return 0;
}

// RATE[:SEED], RATE from 0 to 1.
bool parse_bad_contact(const char* text, Options& options)
{
    const char* colon = strchr(text, ':');
    const std::string rate(text, colon ? colon : text + strlen(text));
    if (!parse_decimal(rate.c_str(), 0, 1, &options.bad_contact))
        return false;
    if (!colon)
        return true;
    if (colon[1] < '0' || colon[1] > '9')
        return false;
    errno = 0;
    char* end;
    options.bad_contact_seed = strtoull(colon + 1, &end, 10);
    return !errno && !*end;
}

// N[:ERRNO], N from 1 on.
bool parse_fail_access(const char* text, Options& options)
{
    const char* colon = strchr(text, ':');
    const std::string n(text, colon ? colon : text + strlen(text));
    if (!parse_number(n.c_str(), 1, 1000000000L, &options.fail_access))
        return false;
    if (colon && !(options.fail_access_errno = errno_number(colon + 1)))
        return false;
    return true;
}

// A number, or a name with or without SIG, in any case: glibc's own abbreviations.
int signal_number(const std::string& text)
{
    long n;
    if (parse_number(text.c_str(), 1, SIGRTMAX, &n))
        return int(n);
    const char* name = text.c_str();
    if (strncasecmp(name, "SIG", 3) == 0)
        name += 3;
    for (int number = 1; number < SIGRTMIN; number++) {
        const char* abbreviation = sigabbrev_np(number);
        if (abbreviation && strcasecmp(name, abbreviation) == 0)
            return number;
    }
    return 0;
}

enum Long : int {
    kCard = 256,
    kNoCard,
    kTrace,
    kVcd,
    kRefusePort,
    kNoDevice,
    kRefuseDevice,
    kSignal,
    kTraceTimes,
    kNoAdapter,
    kNoPort,
    kBadContact,
    kPullOut,
    kBusy,
    kFailAccess,
    kGpio,
    kGpioWiring,
};

const option kOptions[] = {
    {"card", required_argument, nullptr, kCard},
    {"no-card", no_argument, nullptr, kNoCard},
    {"trace", required_argument, nullptr, kTrace},
    {"vcd", required_argument, nullptr, kVcd},
    {"refuse-port", no_argument, nullptr, kRefusePort},
    {"no-device", no_argument, nullptr, kNoDevice},
    {"refuse-device", no_argument, nullptr, kRefuseDevice},
    {"signal", required_argument, nullptr, kSignal},
    {"trace-times", no_argument, nullptr, kTraceTimes},
    {"no-adapter", no_argument, nullptr, kNoAdapter},
    {"no-port", no_argument, nullptr, kNoPort},
    {"bad-contact", required_argument, nullptr, kBadContact},
    {"pull-out", required_argument, nullptr, kPullOut},
    {"busy", required_argument, nullptr, kBusy},
    {"fail-access", required_argument, nullptr, kFailAccess},
    {"gpio", no_argument, nullptr, kGpio},
    {"gpio-lines", required_argument, nullptr, kGpioWiring},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// What getopt_long refused (it says nothing itself: its translations are the C library's, and
// some of them end in an empty line), in GNU's words: the word arg of the command line, or the
// letter optopt (arg null: a letter within its word, which getopt has not yet left).
std::string refusal(int refused, const char* arg)
{
    if (!arg || strncmp(arg, "--", 2) != 0)
        return refused == ':' ? formatted(_("option requires an argument -- '%c'"), optopt)
                              : formatted(_("invalid option -- '%c'"), optopt);
    for (const option& o : kOptions)
        if (o.name && optopt && o.val == optopt)
            return formatted(refused == ':' ? _("option '--%s' requires an argument")
                                            : _("option '--%s' doesn't allow an argument"),
                             o.name);
    // Unknown, or the prefix of several: those are named.
    const size_t length = strcspn(arg + 2, "=");
    std::string candidates;
    int count = 0;
    for (const option& o : kOptions)
        if (o.name && strncmp(o.name, arg + 2, length) == 0)
            candidates += std::string(count++ ? " '--" : "'--") + o.name + "'";
    if (count > 1)
        return formatted(_("option '%.*s' is ambiguous; possibilities: %s"), int(length + 2), arg, candidates.c_str());
    return formatted(_("unrecognized option '%s'"), arg);
}

// A value its option does not take: the value, the option, and what it takes.
std::string invalid(const char* value, const char* option, const char* expected)
{
    return formatted(_("invalid argument '%s' for '--%s' (%s)"), value, option, expected);
}

} // namespace

bool parse_signal_point(const char* text, int* signal, long* after)
{
    const char* at = strrchr(text, '@');
    if (!at)
        return false;
    const int number = signal_number(std::string(text, at));
    long n;
    if (!number || !parse_number(at + 1, 1, 1000000000L, &n))
        return false;
    *signal = number;
    *after = n;
    return true;
}

Parsed parse_options(int argc, char** argv, Options& options, std::string& error)
{
    // "+": the options end at PROGRAM, whose own options are its own.
    opterr = 0;
    optind = 0;
    int c;
    for (int word = 1; (c = getopt_long(argc, argv, "+:hVq", kOptions, nullptr)) != -1; word = optind) {
        switch (c) {
        case 'q':
            options.quiet = true;
            break;
        case 'h':
            return Parsed::Help;
        case 'V':
            return Parsed::Version;
        case kCard:
            options.card_file = optarg;
            break;
        case kNoCard:
            options.no_card = true;
            break;
        case kTrace:
            options.trace_file = optarg;
            break;
        case kVcd:
            options.vcd_file = optarg;
            break;
        case kRefusePort:
            options.refuse_port = true;
            break;
        case kNoDevice:
            options.no_device = true;
            break;
        case kRefuseDevice:
            options.refuse_device = true;
            break;
        case kSignal:
            if (!parse_signal_point(optarg, &options.signal, &options.signal_after)) {
                error = invalid(optarg, "signal", _("SIG@N: SIG a signal number or name, N a port access from 1 on"));
                return Parsed::Error;
            }
            break;
        case kTraceTimes:
            options.trace_times = true;
            break;
        case kNoAdapter:
            options.no_adapter = true;
            break;
        case kNoPort:
            options.no_port = true;
            break;
        case kBadContact:
            if (!parse_bad_contact(optarg, options)) {
                error = invalid(optarg, "bad-contact", _("RATE[:SEED]: RATE from 0 to 1 (0.05), SEED a whole number"));
                return Parsed::Error;
            }
            break;
        case kPullOut:
            if (!parse_number(optarg, 1, 1000000000L, &options.pull_out)) {
                error = invalid(optarg, "pull-out", _("N: a number of bits from 1 on"));
                return Parsed::Error;
            }
            break;
        case kBusy: {
            double seconds;
            if (!parse_decimal(optarg, 0.000001, 3600, &seconds)) {
                error = invalid(optarg, "busy", _("SECONDS: more than 0 and up to 3600"));
                return Parsed::Error;
            }
            options.busy_us = long(seconds * 1e6 + 0.5);
            break;
        }
        case kFailAccess:
            if (!parse_fail_access(optarg, options)) {
                error = invalid(optarg, "fail-access", _("N[:ERRNO]: N a request from 1 on, ERRNO a name (EIO) or a number"));
                return Parsed::Error;
            }
            break;
        case kGpio:
            options.gpio = true;
            break;
        case kGpioWiring:
            if (!parse_gpio_wiring(optarg, &options.gpio_wiring)) {
                error = invalid(optarg, "gpio-lines",
                                _("vcc=L,clk=L,rst=L,io=L: each L a line from 0 to 27 or its name (GPIO17), ~ before "
                                  "it for an inverted line, four different lines"));
                return Parsed::Error;
            }
            options.gpio = true;
            break;
        default:
            error = refusal(c, optind > word ? argv[optind - 1] : nullptr);
            return Parsed::Error;
        }
    }
    if (options.card_file && options.no_card) {
        error = _("options '--card' and '--no-card' exclude each other");
        return Parsed::Error;
    }
    if (options.pull_out && options.no_card) {
        error = _("options '--pull-out' and '--no-card' exclude each other");
        return Parsed::Error;
    }
    if (options.no_device && options.refuse_device) {
        error = _("options '--no-device' and '--refuse-device' exclude each other");
        return Parsed::Error;
    }
    if (options.no_adapter && options.no_port) {
        error = _("options '--no-adapter' and '--no-port' exclude each other");
        return Parsed::Error;
    }
    if (optind >= argc) {
        error = _("missing operand: the PROGRAM to run");
        return Parsed::Error;
    }
    options.program = argv + optind;
    return Parsed::Run;
}

} // namespace sim
