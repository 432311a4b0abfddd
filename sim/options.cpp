#include "options.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace sim {

const char kUsage[] =
    "usage: eurochip-sim [--card FILE] [--no-card] [--trace FILE] [--trace-times] [--vcd FILE]\n"
    "                    [--refuse-port] [--signal SIG@N] [--no-device | --refuse-device]\n"
    "                    [--no-adapter | --no-port] [--bad-contact RATE[:SEED]] [--busy SECONDS]\n"
    "                    [--fail-access N[:ERRNO]] PROGRAM [ARG...]\n"
    "       eurochip-sim -h|--help | -V|--version\n";

const char kVersion[] = "eurochip-sim " EUROCHIP_VERSION "\n";

namespace {

struct SignalName {
    const char* name;
    int number;
};

const SignalName kSignalNames[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},       {"QUIT", SIGQUIT},   {"ILL", SIGILL},
    {"TRAP", SIGTRAP}, {"ABRT", SIGABRT},     {"BUS", SIGBUS},     {"FPE", SIGFPE},
    {"KILL", SIGKILL}, {"USR1", SIGUSR1},     {"SEGV", SIGSEGV},   {"USR2", SIGUSR2},
    {"PIPE", SIGPIPE}, {"ALRM", SIGALRM},     {"TERM", SIGTERM},   {"CHLD", SIGCHLD},
    {"CONT", SIGCONT}, {"STOP", SIGSTOP},     {"TSTP", SIGTSTP},   {"TTIN", SIGTTIN},
    {"TTOU", SIGTTOU}, {"URG", SIGURG},       {"XCPU", SIGXCPU},   {"XFSZ", SIGXFSZ},
    {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"WINCH", SIGWINCH}, {"IO", SIGIO},
    {"PWR", SIGPWR},   {"SYS", SIGSYS},
};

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

int signal_number(const std::string& text)
{
    long n;
    if (parse_number(text.c_str(), 1, SIGRTMAX, &n))
        return int(n);
    const char* name = text.c_str();
    if (strncasecmp(name, "SIG", 3) == 0)
        name += 3;
    for (const SignalName& s : kSignalNames)
        if (strcasecmp(name, s.name) == 0)
            return s.number;
    return 0;
}

// --name VALUE or --name=VALUE; *i moves past what was used.
bool option_value(int argc, char** argv, int* i, const char* name, const char** value,
                  std::string& error)
{
    const char* arg = argv[*i];
    const size_t length = strlen(name);
    if (strncmp(arg, name, length) != 0)
        return false;
    if (arg[length] == '=') {
        *value = arg + length + 1;
        return true;
    }
    if (arg[length] != '\0')
        return false;
    if (*i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        *value = nullptr;
        return true;
    }
    *value = argv[++*i];
    return true;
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
    int i = 1;
    for (; i < argc; i++) {
        const char* arg = argv[i];
        const char* value;
        if (strcmp(arg, "--") == 0) {
            i++;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0')
            break;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0)
            return Parsed::Help;
        if (strcmp(arg, "--version") == 0 || strcmp(arg, "-V") == 0)
            return Parsed::Version;
        if (strcmp(arg, "--no-card") == 0) {
            options.no_card = true;
        } else if (strcmp(arg, "--refuse-port") == 0) {
            options.refuse_port = true;
        } else if (strcmp(arg, "--no-device") == 0) {
            options.no_device = true;
        } else if (strcmp(arg, "--refuse-device") == 0) {
            options.refuse_device = true;
        } else if (strcmp(arg, "--no-adapter") == 0) {
            options.no_adapter = true;
        } else if (strcmp(arg, "--no-port") == 0) {
            options.no_port = true;
        } else if (strcmp(arg, "--trace-times") == 0) {
            options.trace_times = true;
        } else if (option_value(argc, argv, &i, "--bad-contact", &value, error)) {
            if (!value)
                return Parsed::Error;
            if (!parse_bad_contact(value, options)) {
                error = std::string("--bad-contact ") + value +
                        ": expected RATE[:SEED], RATE from 0 to 1 (0.05), SEED a whole number";
                return Parsed::Error;
            }
        } else if (option_value(argc, argv, &i, "--busy", &value, error)) {
            if (!value)
                return Parsed::Error;
            double seconds;
            if (!parse_decimal(value, 0.000001, 3600, &seconds)) {
                error = std::string("--busy ") + value + ": expected SECONDS, more than 0 and up to 3600";
                return Parsed::Error;
            }
            options.busy_us = long(seconds * 1e6 + 0.5);
        } else if (option_value(argc, argv, &i, "--fail-access", &value, error)) {
            if (!value)
                return Parsed::Error;
            if (!parse_fail_access(value, options)) {
                error = std::string("--fail-access ") + value +
                        ": expected N[:ERRNO], N a request from 1 on, ERRNO a name (EIO) or a number";
                return Parsed::Error;
            }
        } else if (option_value(argc, argv, &i, "--card", &value, error)) {
            if (!value)
                return Parsed::Error;
            options.card_file = value;
        } else if (option_value(argc, argv, &i, "--trace", &value, error)) {
            if (!value)
                return Parsed::Error;
            options.trace_file = value;
        } else if (option_value(argc, argv, &i, "--vcd", &value, error)) {
            if (!value)
                return Parsed::Error;
            options.vcd_file = value;
        } else if (option_value(argc, argv, &i, "--signal", &value, error)) {
            if (!value)
                return Parsed::Error;
            if (!parse_signal_point(value, &options.signal, &options.signal_after)) {
                error = std::string("--signal ") + value +
                        ": expected SIG@N, SIG a signal number or name, N a port access from 1 on";
                return Parsed::Error;
            }
        } else {
            error = std::string("unknown option ") + arg;
            return Parsed::Error;
        }
    }
    if (options.card_file && options.no_card) {
        error = "--card and --no-card exclude each other";
        return Parsed::Error;
    }
    if (options.no_device && options.refuse_device) {
        error = "--no-device and --refuse-device exclude each other";
        return Parsed::Error;
    }
    if (options.no_adapter && options.no_port) {
        error = "--no-adapter and --no-port exclude each other";
        return Parsed::Error;
    }
    if (i >= argc) {
        error = "no PROGRAM to run";
        return Parsed::Error;
    }
    options.program = argv + i;
    return Parsed::Run;
}

} // namespace sim
