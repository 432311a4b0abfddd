// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated GPIO chip's requests, every one answered here as gpiolib's character device
// answers them (its v2 interface); the lines' levels reach the card through the adapter.
#include "faults.h"
#include "language.h"
#include "linux/record.h"
#include "linux/loop/tracer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/gpio.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>

namespace sim {

namespace {

constexpr char kChipName[] = "gpiochip0";
constexpr char kChipLabel[] = "pinctrl-bcm2711"; // a Raspberry Pi 4's

constexpr uint64_t kInput = GPIO_V2_LINE_FLAG_INPUT;
constexpr uint64_t kOutput = GPIO_V2_LINE_FLAG_OUTPUT;
constexpr uint64_t kDirection = kInput | kOutput;
constexpr uint64_t kDrive = GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;
constexpr uint64_t kEdges = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
constexpr uint64_t kBias =
    GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN | GPIO_V2_LINE_FLAG_BIAS_DISABLED;
constexpr uint64_t kClocks = GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME | GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE;
constexpr uint64_t kValid = GPIO_V2_LINE_FLAG_ACTIVE_LOW | kDirection | kDrive | kEdges | kClocks | kBias;

template <class T>
bool all_zero(const T& object)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&object);
    return std::all_of(bytes, bytes + sizeof object, [](unsigned char b) { return b == 0; });
}

// gpiolib's checks of one line's flags: 0 or the errno. The chip has no hardware timestamps.
int validate_flags(uint64_t flags)
{
    if (flags & ~kValid)
        return EINVAL;
    if (flags & GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE)
        return EOPNOTSUPP;
    if ((flags & kDirection) == kDirection || ((flags & kEdges) && !(flags & kInput)))
        return EINVAL;
    if ((flags & kDrive) == kDrive || ((flags & kDrive) && !(flags & kOutput)))
        return EINVAL;
    if (((flags & kBias) && !(flags & kDirection)) || std::popcount(flags & kBias) > 1)
        return EINVAL;
    return 0;
}

// The config's attribute of this kind for the request's line index, or null.
const gpio_v2_line_attribute* attribute(const gpio_v2_line_config& config, unsigned index, uint32_t id)
{
    for (unsigned i = 0; i < config.num_attrs && i < GPIO_V2_LINE_NUM_ATTRS_MAX; i++)
        if (config.attrs[i].attr.id == id && (config.attrs[i].mask & (1ull << index)))
            return &config.attrs[i].attr;
    return nullptr;
}

uint64_t config_flags(const gpio_v2_line_config& config, unsigned index)
{
    const gpio_v2_line_attribute* flags = attribute(config, index, GPIO_V2_LINE_ATTR_ID_FLAGS);
    return flags ? flags->flags : config.flags;
}

bool config_output(const gpio_v2_line_config& config, unsigned index)
{
    const gpio_v2_line_attribute* values = attribute(config, index, GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES);
    return values && (values->values & (1ull << index));
}

bool config_debounced(const gpio_v2_line_config& config, unsigned index)
{
    return attribute(config, index, GPIO_V2_LINE_ATTR_ID_DEBOUNCE) != nullptr;
}

// gpio_v2_line_config_validate: 0 or the errno.
int validate_config(const gpio_v2_line_config& config, unsigned lines)
{
    if (config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX || !all_zero(config.padding))
        return EINVAL;
    for (unsigned i = 0; i < GPIO_V2_LINE_NUM_ATTRS_MAX; i++)
        if (i < config.num_attrs ? config.attrs[i].attr.padding != 0 : !all_zero(config.attrs[i]))
            return EINVAL;
    for (unsigned index = 0; index < lines; index++) {
        const uint64_t flags = config_flags(config, index);
        if (const int error = validate_flags(flags))
            return error;
        if (config_debounced(config, index) && !(flags & kInput))
            return EINVAL;
    }
    return 0;
}

// Edges and debouncing need events, which the simulated chip never raises.
bool needs_events(const gpio_v2_line_config& config, unsigned lines)
{
    for (unsigned index = 0; index < lines; index++)
        if ((config_flags(config, index) & kEdges) || config_debounced(config, index))
            return true;
    return false;
}

// A request on the simulated chip, as its handler sees it.
struct Asked {
    Tracer& tracer;
    const Notice& notice;
    uint64_t at;         // the request's argument: where its struct is
    std::string words;   // what its trace line says after the request's name
    bool signal_now = false;
    Result access = Result::Done;
};

int fault(Asked& call, Result access)
{
    call.access = access;
    return access == Result::Done ? 0 : EFAULT;
}

Session& session_of(Asked& call)
{
    return call.tracer.session;
}

const GpioWiring& wiring_of(Asked& call)
{
    return call.tracer.options.gpio_wiring;
}

GpioChip& chip_of(Asked& call)
{
    return call.tracer.listener.gpio;
}

// "vcc,clk": the lines, as the trace lists them.
std::string lines_words(Asked& call, std::vector<uint32_t> lines)
{
    return gpio_trace_lines(wiring_of(call), std::move(lines));
}

// The request's lines whose bits mask sets, a bit for each line's offset.
uint32_t masked(const GpioRequest& request, uint64_t mask)
{
    uint32_t lines = 0;
    for (size_t i = 0; i < request.lines.size(); i++)
        if (mask & (1ull << i))
            lines |= 1u << request.lines[i];
    return lines;
}

// The lines of requests the program no longer has a file for are let go, as the kernel lets
// them go at the last close; the chip's opens it no longer has, too.
void sweep(Tracer& tracer)
{
    GpioChip& chip = tracer.listener.gpio;
    std::vector<int> files;
    for (const Fd& open : chip.opens)
        files.push_back(open.get());
    for (const GpioRequest& request : chip.requests)
        files.push_back(request.file.get());
    const std::vector<bool> used = files_in_use(tracer, files);
    size_t i = 0;
    std::erase_if(chip.opens, [&](const Fd&) { return !used[i++]; });
    std::erase_if(chip.requests, [&](const GpioRequest& request) {
        if (used[i++])
            return false;
        for (unsigned line : request.lines)
            if (chip.holder[line] == request.id)
                chip.holder[line] = 0, chip.flags[line] = 0;
        return true;
    });
    forget_known_fd(tracer.listener);
}

bool crowded(const GpioChip& chip, size_t limit)
{
    return chip.opens.size() + chip.requests.size() >= limit;
}

// Who holds a line: the other program's consumer name, a request's, or null when it is free.
// A request's lines are looked at again once (*swept), as the program may have let it go.
const char* holder(Asked& call, unsigned line, bool* swept)
{
    GpioChip& chip = chip_of(call);
    if (line == wiring_of(call).line[kVcc])
        if (const char* other = line_holder(session_of(call)))
            return other;
    if (chip.holder[line] && !*swept) {
        sweep(call.tracer);
        *swept = true;
    }
    for (const GpioRequest& request : chip.requests)
        if (request.id == chip.holder[line])
            return request.consumer.c_str();
    return nullptr;
}

// A line given its flags and direction, as gpiolib does at a request or a reconfiguration:
// without a direction it stays as it is, and without a bias so does its pull. Its hardware's
// change goes into changes.
void configure(Asked& call, unsigned line, uint64_t flags, bool output_value, std::vector<GpioChange>& changes)
{
    chip_of(call).flags[line] = flags & ~kDirection;
    if (!(flags & kDirection))
        return;
    GpioLine state = gpio_line(session_of(call), line);
    state.drive = (flags & GPIO_V2_LINE_FLAG_OPEN_DRAIN)    ? Drive::OpenDrain
                  : (flags & GPIO_V2_LINE_FLAG_OPEN_SOURCE) ? Drive::OpenSource
                                                            : Drive::PushPull;
    if (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP)
        state.bias = Bias::PullUp;
    else if (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN)
        state.bias = Bias::PullDown;
    else if (flags & GPIO_V2_LINE_FLAG_BIAS_DISABLED)
        state.bias = Bias::Disabled;
    state.output = (flags & kOutput) != 0;
    if (state.output)
        state.value = output_value != ((flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0);
    changes.push_back(GpioChange{line, state});
}

bool active_low(const GpioChip& chip, unsigned line)
{
    return (chip.flags[line] & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0;
}

int chip_info(Asked& call)
{
    gpiochip_info info = {};
    snprintf(info.name, sizeof info.name, "%s", kChipName);
    snprintf(info.label, sizeof info.label, "%s", kChipLabel);
    info.lines = kGpioLines;
    return fault(call, write_program(call.tracer, call.notice, call.at, &info, sizeof info));
}

int line_info(Asked& call)
{
    gpio_v2_line_info info;
    if (const int error = fault(call, read_program_taken(call.tracer, call.notice, call.at, &info, sizeof info)))
        return error;
    const uint32_t line = info.offset;
    call.words = ' ' + gpio_trace_name(wiring_of(call), line);
    if (!all_zero(info.padding) || line >= kGpioLines)
        return EINVAL;
    bool swept = false;
    const char* consumer = holder(call, line, &swept);
    const GpioChip& chip = chip_of(call);
    memset(&info, 0, sizeof info);
    snprintf(info.name, sizeof info.name, "%s", gpio_line_name(line).c_str());
    snprintf(info.consumer, sizeof info.consumer, "%s", consumer ? consumer : "");
    info.offset = line;
    info.flags = chip.flags[line] | (gpio_line(session_of(call), line).output ? kOutput : kInput) |
                 (consumer ? GPIO_V2_LINE_FLAG_USED : 0);
    return fault(call, write_program(call.tracer, call.notice, call.at, &info, sizeof info));
}

int unwatch(Asked& call)
{
    uint32_t line;
    if (const int error = fault(call, read_program_taken(call.tracer, call.notice, call.at, &line, sizeof line)))
        return error;
    return line >= kGpioLines ? EINVAL : EBUSY; // no line is ever watched
}

// The lines of a request taken so far let go again, as they stand.
void let_go(GpioChip& chip, const std::vector<uint32_t>& lines)
{
    for (uint32_t line : lines)
        chip.flags[line] = 0;
}

int line_request(Asked& call)
{
    gpio_v2_line_request request;
    if (const int error = fault(call, read_program_taken(call.tracer, call.notice, call.at, &request, sizeof request)))
        return error;
    Session& session = session_of(call);
    GpioChip& chip = chip_of(call);
    const unsigned count = request.num_lines;
    if (count == 0 || count > GPIO_V2_LINES_MAX || !all_zero(request.padding))
        return EINVAL;
    call.words = ' ' + lines_words(call, std::vector<uint32_t>(request.offsets, request.offsets + count));
    if (const int error = validate_config(request.config, count))
        return error;
    if (needs_events(request.config, count)) {
        tool_error(session, _("%s on the GPIO chip: %s"), "GPIO_V2_GET_LINE_IOCTL",
                   _("edge detection and debouncing are not emulated (the simulated chip raises no events)"));
        call.access = Result::Failed;
        return 0;
    }
    if (crowded(chip, kDeviceFilesBeforeSweep))
        sweep(call.tracer);
    if (crowded(chip, kDeviceFilesMost))
        return EMFILE;
    // Line by line, as gpiolib takes them: those before a refused one have been set up, and
    // stay so once let go.
    std::vector<uint32_t> taken;
    std::vector<GpioChange> changes;
    int error = 0;
    bool swept = false;
    for (unsigned index = 0; index < count && !error; index++) {
        const uint32_t line = request.offsets[index];
        if (line >= kGpioLines)
            error = EINVAL;
        else if (holder(call, line, &swept) || std::find(taken.begin(), taken.end(), line) != taken.end())
            error = EBUSY;
        if (error)
            break;
        taken.push_back(line);
        configure(call, line, config_flags(request.config, index), config_output(request.config, index), changes);
    }
    gpio_set_lines(session, changes.data(), changes.size());
    gpio_lines_settle(session);
    Fd file(error ? -1 : epoll_create1(EPOLL_CLOEXEC));
    if (!error && !file) {
        tool_error(session, _("cannot make a file to stand for a line request of the simulated GPIO chip: %s"),
                   strerror(errno));
        call.access = Result::Failed;
        return 0;
    }
    // The request goes back to the program with its fd: written once before, to know that the
    // program may have it, for the fd cannot be taken back once installed.
    if (!error)
        error = fault(call, write_program(call.tracer, call.notice, call.at, &request, sizeof request));
    const int fd = error ? -1 : install_fd(call.tracer, call.notice, file.get(), true);
    if (!error && fd < 0) {
        error = errno;
        if (error == ENOENT)
            call.access = Result::Gone;
        else if (error != EMFILE && error != ENFILE) {
            tool_error(session, _("cannot install a line request of the simulated GPIO chip in the program: %s"),
                       strerror(error));
            call.access = Result::Failed;
        }
    }
    if (error) {
        let_go(chip, taken);
        return call.access == Result::Gone || call.access == Result::Failed ? 0 : error;
    }
    const uint64_t id = chip.next_id++;
    for (uint32_t line : taken)
        chip.holder[line] = id;
    std::string consumer(request.consumer, strnlen(request.consumer, sizeof request.consumer - 1));
    chip.requests.push_back(GpioRequest{std::move(file), id, taken, consumer.empty() ? "?" : consumer});
    request.fd = fd;
    return fault(call, write_program(call.tracer, call.notice, call.at + offsetof(gpio_v2_line_request, fd),
                                     &request.fd, sizeof request.fd));
}

int get_values(Asked& call, GpioRequest& request)
{
    gpio_v2_line_values values;
    if (const int error =
            fault(call, read_program_taken(call.tracer, call.notice, call.at, &values, sizeof values)))
        return error;
    const uint32_t lines = masked(request, values.mask);
    if (!lines)
        return EINVAL;
    Session& session = session_of(call);
    uint64_t bits = 0;
    for (size_t i = 0; i < request.lines.size(); i++)
        if (values.mask & (1ull << i))
            if (gpio_line_level(session, request.lines[i]) != active_low(chip_of(call), request.lines[i]))
                bits |= 1ull << i;
    gpio_access(session, false, lines, &call.signal_now);
    // Where the program's struct holds these bits already, the kernel's write would change
    // nothing in it: one write of the program's memory less.
    if (bits == values.bits)
        return 0;
    values.bits = bits;
    return fault(call, write_program(call.tracer, call.notice, call.at, &values, sizeof values));
}

int set_values(Asked& call, GpioRequest& request)
{
    gpio_v2_line_values values;
    if (const int error = fault(call, read_program_taken(call.tracer, call.notice, call.at, &values, sizeof values)))
        return error;
    Session& session = session_of(call);
    // A request's lines are different lines of the chip's: no more of them than it has.
    GpioChange changes[kGpioLines];
    size_t count = 0;
    for (size_t i = 0; i < request.lines.size(); i++)
        if (values.mask & (1ull << i)) {
            const unsigned line = request.lines[i];
            GpioLine state = gpio_line(session, line);
            if (!state.output)
                return EPERM;
            state.value = ((values.bits >> i) & 1) != active_low(chip_of(call), line);
            changes[count++] = GpioChange{line, state};
        }
    if (count == 0)
        return EINVAL;
    // An access with the levels the lines now have, before what the card makes of them.
    gpio_set_lines(session, changes, count);
    gpio_access(session, true, masked(request, values.mask), &call.signal_now);
    gpio_lines_settle(session);
    return 0;
}

int set_config(Asked& call, GpioRequest& request)
{
    gpio_v2_line_config config;
    if (const int error = fault(call, read_program_taken(call.tracer, call.notice, call.at, &config, sizeof config)))
        return error;
    const unsigned count = unsigned(request.lines.size());
    if (const int error = validate_config(config, count))
        return error;
    Session& session = session_of(call);
    if (needs_events(config, count)) {
        tool_error(session, _("%s on the GPIO chip: %s"), "GPIO_V2_LINE_SET_CONFIG_IOCTL",
                   _("edge detection and debouncing are not emulated (the simulated chip raises no events)"));
        call.access = Result::Failed;
        return 0;
    }
    std::vector<GpioChange> changes;
    for (unsigned index = 0; index < count; index++) {
        const uint64_t flags = config_flags(config, index);
        if (flags & kDirection) // the others are left as they are
            configure(call, request.lines[index], flags, config_output(config, index), changes);
    }
    gpio_set_lines(session, changes.data(), changes.size());
    gpio_lines_settle(session);
    return 0;
}

constexpr const char* kNoEvents = N_("not emulated (the simulated chip raises no events)");
constexpr const char* kNoV1 = N_("not emulated (the simulated chip speaks the v2 interface only)");

struct Request {
    unsigned cmd;
    const char* name;                       // in the trace, and in the refusal
    int (*on_chip)(Asked&);                 // a request of the chip's file ...
    int (*on_lines)(Asked&, GpioRequest&);  // ... or of a line request's
    const char* refusal = nullptr;          // not emulated: the run stops
    bool access = false;                    // traced by its handler as it goes through
};

constexpr Request kRequests[] = {
    {GPIO_GET_CHIPINFO_IOCTL, "chip-info", chip_info, nullptr},
    {GPIO_V2_GET_LINEINFO_IOCTL, "line-info", line_info, nullptr},
    {GPIO_V2_GET_LINE_IOCTL, "request", line_request, nullptr},
    {GPIO_GET_LINEINFO_UNWATCH_IOCTL, "unwatch", unwatch, nullptr},
    {GPIO_V2_LINE_SET_VALUES_IOCTL, "set", nullptr, set_values, nullptr, true},
    {GPIO_V2_LINE_GET_VALUES_IOCTL, "get", nullptr, get_values, nullptr, true},
    {GPIO_V2_LINE_SET_CONFIG_IOCTL, "config", nullptr, set_config},
    {GPIO_V2_GET_LINEINFO_WATCH_IOCTL, "GPIO_V2_GET_LINEINFO_WATCH_IOCTL", nullptr, nullptr, kNoEvents},
    {GPIO_GET_LINEINFO_IOCTL, "GPIO_GET_LINEINFO_IOCTL", nullptr, nullptr, kNoV1},
    {GPIO_GET_LINEHANDLE_IOCTL, "GPIO_GET_LINEHANDLE_IOCTL", nullptr, nullptr, kNoV1},
    {GPIO_GET_LINEEVENT_IOCTL, "GPIO_GET_LINEEVENT_IOCTL", nullptr, nullptr, kNoV1},
    {GPIO_GET_LINEINFO_WATCH_IOCTL, "GPIO_GET_LINEINFO_WATCH_IOCTL", nullptr, nullptr, kNoV1},
};

const Request* find_request(unsigned cmd)
{
    for (const Request& r : kRequests)
        if (r.cmd == cmd)
            return &r;
    return nullptr;
}

} // namespace

Result open_gpio_chip(Tracer& tracer, const Notice& notice, const char* path, bool cloexec)
{
    GpioChip& chip = tracer.listener.gpio;
    if (crowded(chip, kDeviceFilesBeforeSweep))
        sweep(tracer);
    // A file of its own for each open, as gpiolib keeps a state for each; a read fails (EINVAL)
    // as the chip's own does when it has no event to give.
    Result answer = Result::Done;
    Fd file = install_device_file(tracer, notice, path, cloexec, crowded(chip, kDeviceFilesMost), &answer);
    if (!file)
        return answer;
    chip.opens.push_back(std::move(file));
    record_device_opened(tracer.session);
    return Result::Done;
}

Result on_gpio(Tracer& tracer, const Notice& notice)
{
    const unsigned cmd = unsigned(notice.args[1]);
    bool failed;
    const Found found = find_file(tracer, notice, int(notice.args[0]), &failed);
    if (failed)
        return Result::Failed;
    const Request* request = find_request(cmd);
    Asked asked{tracer, notice, notice.args[2], ""};
    // Not the simulated chip's: as the kernel's other drivers answer (no such fd: EBADF).
    int error = found.error ? found.error : ENOTTY;
    const bool chip = found.kind == SimFile::GpioChip, lines = found.kind == SimFile::GpioRequest;
    if (!chip && !lines) {
    } else if (const int fault = device_request_fault(tracer.session)) {
        error = fault; // --fail-access: this request fails, doing nothing
    } else if (chip && request && request->refusal) {
        tool_error(tracer.session, _("%s on the GPIO chip: %s"), request->name, _(request->refusal));
        return Result::Failed;
    } else if (chip && request && request->on_chip) {
        error = request->on_chip(asked);
    } else if (lines && request && request->on_lines) {
        error = request->on_lines(asked, tracer.listener.gpio.requests[found.index]);
    } else {
        error = EINVAL; // gpiolib's answer to a request that file does not take
    }
    if (asked.access == Result::Gone || asked.access == Result::Failed)
        return asked.access;
    if (error || !request || !request->access) {
        char traced[48];
        if (request)
            snprintf(traced, sizeof traced, "%s", request->name);
        else
            snprintf(traced, sizeof traced, "ioctl 0x%x", cmd);
        record_device(tracer.session, (traced + asked.words).c_str(), error);
    }
    if (asked.signal_now)
        signal_after_call(tracer, notice.pid);
    return reply(tracer, notice, -error);
}

} // namespace sim
