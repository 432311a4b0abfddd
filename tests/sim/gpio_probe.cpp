// SPDX-License-Identifier: GPL-2.0-or-later
// Speaks the GPIO character device's v2 interface to a chip, one step an argument, and prints
// what each gave: "STEP ANSWER", the answer "ok", an errno's name, or what was read. Runs only
// under eurochip-sim: on its own it would reach a real chip.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int chip = -1;    // the chip's fd
int request = -1; // the last line request's fd

const char* answer(long rc)
{
    return rc >= 0 ? "ok" : strerrorname_np(errno);
}

std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(by, from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

uint64_t flag(const std::string& word)
{
    static const struct {
        const char* word;
        uint64_t flag;
    } kFlags[] = {
        {"in", GPIO_V2_LINE_FLAG_INPUT},
        {"out", GPIO_V2_LINE_FLAG_OUTPUT},
        {"low", GPIO_V2_LINE_FLAG_ACTIVE_LOW},
        {"od", GPIO_V2_LINE_FLAG_OPEN_DRAIN},
        {"os", GPIO_V2_LINE_FLAG_OPEN_SOURCE},
        {"pu", GPIO_V2_LINE_FLAG_BIAS_PULL_UP},
        {"pd", GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN},
        {"bd", GPIO_V2_LINE_FLAG_BIAS_DISABLED},
        {"rise", GPIO_V2_LINE_FLAG_EDGE_RISING},
        {"fall", GPIO_V2_LINE_FLAG_EDGE_FALLING},
        {"rt", GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME},
        {"hte", GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE},
        {"used", GPIO_V2_LINE_FLAG_USED},
        {"bit40", 1ull << 40},
    };
    for (const auto& f : kFlags)
        if (word == f.word)
            return f.flag;
    return 0;
}

// "out+low": the flags by their words.
uint64_t flags_of(const std::string& words)
{
    uint64_t flags = 0;
    for (const std::string& word : split(words, '+'))
        flags |= word.empty() ? 0 : flag(word);
    return flags;
}

// The flags as words, in the order of flag(): "used+out".
std::string words_of(uint64_t flags)
{
    std::string words;
    for (const char* word : {"used", "in", "out", "low", "od", "os", "pu", "pd", "bd", "rise", "fall", "rt"})
        if (flags & flag(word)) {
            if (!words.empty())
                words += '+';
            words += word;
        }
    return words.empty() ? "none" : words;
}

// LINES[/FLAGS[/VALUES[/EXTRA]]]: the lines by offset, "17,27"; their flags; the output values
// as a bit mask of the request's lines; then what breaks it (for the kernel's refusals).
gpio_v2_line_request make_request(const std::string& text)
{
    const std::vector<std::string> parts = split(text, '/');
    gpio_v2_line_request r = {};
    snprintf(r.consumer, sizeof r.consumer, "probe");
    for (const std::string& line : split(parts[0], ','))
        if (!line.empty())
            r.offsets[r.num_lines++] = unsigned(strtoul(line.c_str(), nullptr, 0));
    if (parts.size() > 1)
        r.config.flags = flags_of(parts[1]);
    if (parts.size() > 2) {
        r.config.num_attrs = 1;
        r.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        r.config.attrs[0].attr.values = strtoull(parts[2].c_str(), nullptr, 0);
        r.config.attrs[0].mask = ~0ull;
    }
    const std::string extra = parts.size() > 3 ? parts[3] : "";
    if (extra == "no-lines")
        r.num_lines = 0;
    else if (extra == "65-lines")
        r.num_lines = 65;
    else if (extra == "padding")
        r.padding[2] = 1;
    else if (extra == "config-padding")
        r.config.padding[0] = 1;
    else if (extra == "11-attrs")
        r.config.num_attrs = 11;
    else if (extra == "attr-padding")
        r.config.attrs[0].attr.padding = 1;
    else if (extra == "unused-attr")
        r.config.attrs[5].mask = 1;
    else if (extra == "debounce") {
        const unsigned n = r.config.num_attrs++;
        r.config.attrs[n].attr.id = GPIO_V2_LINE_ATTR_ID_DEBOUNCE;
        r.config.attrs[n].attr.debounce_period_us = 1000;
        r.config.attrs[n].mask = 1;
    } else if (extra == "last-in") { // the last line an input by an attribute of its own
        const unsigned n = r.config.num_attrs++;
        r.config.attrs[n].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
        r.config.attrs[n].attr.flags = GPIO_V2_LINE_FLAG_INPUT;
        r.config.attrs[n].mask = 1ull << (r.num_lines - 1);
    } else if (extra == "no-consumer") {
        r.consumer[0] = '\0';
    }
    return r;
}

// The read-out, each access of the port's data or status register one request of the lines'
// (vcc, clk, rst, io: request index 0 to 3), as the reader maps them; the 128 bits it read.
uint8_t data_register()
{
    gpio_v2_line_values values = {0, 7};
    if (ioctl(request, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0)
        exit(3);
    return uint8_t((values.bits & 1 ? 0xF0 : 0) | (values.bits & 2 ? 0x02 : 0) | (values.bits & 4 ? 0x04 : 0));
}

void write_data(uint8_t byte)
{
    gpio_v2_line_values values = {0, 7};
    values.bits = ((byte & 0xF0) == 0xF0 ? 1 : 0) | (byte & 0x02 ? 2 : 0) | (byte & 0x04 ? 4 : 0);
    if (ioctl(request, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0)
        exit(3);
}

void line(uint8_t mask, bool high)
{
    const uint8_t value = data_register();
    write_data(high ? value | mask : value & ~mask);
}

std::string readout()
{
    write_data(0xF0);
    line(0x04, true);
    line(0x02, false);
    line(0x02, true);
    line(0x02, false);
    line(0x04, false);
    std::string bits;
    for (int n = 0; n < 128; n++) {
        line(0x02, false);
        line(0x02, true);
        gpio_v2_line_values values = {0, 8};
        if (ioctl(request, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0)
            exit(3);
        bits += values.bits & 8 ? '1' : '0';
    }
    write_data(0x00);
    return bits;
}

// One step: NAME or NAME=VALUE.
bool step(const std::string& op)
{
    const size_t eq = op.find('=');
    const std::string name = op.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : op.substr(eq + 1);
    if (name == "open") {
        chip = open(value.c_str(), O_RDWR | O_CLOEXEC);
        printf("open %s\n", answer(chip));
    } else if (name == "chip-info") {
        gpiochip_info info = {};
        const int rc = ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &info);
        if (rc == 0)
            printf("chip-info %s %s %u\n", info.name, info.label, info.lines);
        else
            printf("chip-info %s\n", answer(rc));
    } else if (name == "line-info" || name == "line-info-padding") { // OFFSET
        gpio_v2_line_info info = {};
        info.offset = unsigned(strtoul(value.c_str(), nullptr, 0));
        info.padding[3] = name == "line-info-padding";
        memset(info.name, 'x', sizeof info.name); // all of it the kernel's to write
        const int rc = ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info);
        if (rc == 0)
            printf("line-info %u %s %s %s %u\n", info.offset, info.name, info.consumer[0] ? info.consumer : "-",
                   words_of(info.flags).c_str(), info.num_attrs);
        else
            printf("line-info %s\n", answer(rc));
    } else if (name == "request") {
        gpio_v2_line_request r = make_request(value);
        const int rc = ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &r);
        if (rc == 0)
            request = r.fd;
        printf("request %s\n", answer(rc));
    } else if (name == "request-fault") { // its struct at an address the program has not mapped
        printf("request-fault %s\n", answer(ioctl(chip, GPIO_V2_GET_LINE_IOCTL, nullptr)));
    } else if (name == "set" || name == "get") { // BITS/MASK, MASK (a get's bits going in: 0)
        gpio_v2_line_values values = {};
        const std::vector<std::string> parts = split(value, '/');
        values.bits = parts.size() > 1 ? strtoull(parts[0].c_str(), nullptr, 0) : 0;
        values.mask = strtoull(parts.back().c_str(), nullptr, 0);
        const unsigned long cmd = name == "set" ? GPIO_V2_LINE_SET_VALUES_IOCTL : GPIO_V2_LINE_GET_VALUES_IOCTL;
        const int rc = ioctl(request, cmd, &values);
        if (rc == 0 && name == "get")
            printf("get 0x%llx\n", (unsigned long long)values.bits);
        else
            printf("%s %s\n", name.c_str(), answer(rc));
    } else if (name == "get-fault") {
        printf("get-fault %s\n", answer(ioctl(request, GPIO_V2_LINE_GET_VALUES_IOCTL, nullptr)));
    } else if (name == "config") { // FLAGS[/VALUES[/EXTRA]], as a request's
        gpio_v2_line_request r = make_request("0/" + value);
        printf("config %s\n", answer(ioctl(request, GPIO_V2_LINE_SET_CONFIG_IOCTL, &r.config)));
    } else if (name == "unwatch") {
        uint32_t line = uint32_t(strtoul(value.c_str(), nullptr, 0));
        printf("unwatch %s\n", answer(ioctl(chip, GPIO_GET_LINEINFO_UNWATCH_IOCTL, &line)));
    } else if (name == "watch") {
        gpio_v2_line_info info = {};
        printf("watch %s\n", answer(ioctl(chip, GPIO_V2_GET_LINEINFO_WATCH_IOCTL, &info)));
    } else if (name == "v1-line-info") {
        gpioline_info info = {};
        printf("v1-line-info %s\n", answer(ioctl(chip, GPIO_GET_LINEINFO_IOCTL, &info)));
    } else if (name == "on-chip") { // a line request's ioctl on the chip's fd
        gpio_v2_line_values values = {1, 1};
        printf("on-chip %s\n", answer(ioctl(chip, GPIO_V2_LINE_GET_VALUES_IOCTL, &values)));
    } else if (name == "on-request") { // the chip's on a line request's
        gpiochip_info info = {};
        printf("on-request %s\n", answer(ioctl(request, GPIO_GET_CHIPINFO_IOCTL, &info)));
    } else if (name == "unknown") { // of the GPIO type, but none of its requests
        printf("unknown %s\n", answer(ioctl(chip, _IOWR(0xB4, 0x3F, gpiochip_info), nullptr)));
    } else if (name == "on-other") { // the chip's request on another file
        const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
        gpiochip_info info = {};
        printf("on-other %s\n", answer(ioctl(other, GPIO_GET_CHIPINFO_IOCTL, &info)));
        close(other);
    } else if (name == "request-fd") { // what the program was handed: its kind and its flags
        char link[64], target[128] = {};
        snprintf(link, sizeof link, "/proc/self/fd/%d", request);
        const ssize_t got = readlink(link, target, sizeof target - 1);
        const int fd_flags = fcntl(request, F_GETFD);
        printf("request-fd %s %s\n", got > 0 && strncmp(target, "anon_inode:", 11) == 0 ? "anon" : target,
               fd_flags >= 0 && (fd_flags & FD_CLOEXEC) ? "cloexec" : "inherited");
    } else if (name == "read-request") {
        char buffer[64];
        printf("read-request %s\n", answer(read(request, buffer, sizeof buffer)));
    } else if (name == "readout") { // on a request of vcc, clk, rst (outputs) and io (an input)
        printf("readout %s\n", readout().c_str());
    } else if (name == "close-request") {
        printf("close-request %s\n", answer(close(request)));
    } else if (name == "close-chip") {
        printf("close-chip %s\n", answer(close(chip)));
    } else if (name == "fork-get") { // a child gets through the request it inherited, then ends
        fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            gpio_v2_line_values values = {0, strtoull(value.c_str(), nullptr, 0)};
            const int rc = ioctl(request, GPIO_V2_LINE_GET_VALUES_IOCTL, &values);
            printf("child-get %s\n", rc == 0 ? std::to_string(values.bits).c_str() : answer(rc));
            fflush(stdout);
            _exit(0);
        }
        waitpid(child, nullptr, 0);
    } else if (name == "dup-request") { // the steps after it go to a copy; the first closed
        const int copy = dup(request);
        close(request);
        request = copy;
        printf("dup-request %s\n", answer(copy));
    } else {
        return false;
    }
    fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        if (!step(argv[i]))
            return 2;
    return 0;
}
