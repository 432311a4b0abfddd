// SPDX-License-Identifier: GPL-2.0-or-later
#include "trace.h"

#include "language.h"
#include "output_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace sim {

namespace {

// Larger than the longest line, a write of 16 KiB in hex, so that each goes out in one piece.
char buffer[1 << 16];

// A full disk shows first in a flush, long before the close: keep its reason.
void note_failure(Trace& trace)
{
    if (!trace.error && ferror(trace.file))
        trace.error = errno ? errno : EIO;
}

// One line, printf-style, opened with the time with --trace-times.
void line(Trace& trace, long long time, const char* format, ...) __attribute__((format(printf, 3, 4)));
void line(Trace& trace, long long time, const char* format, ...)
{
    if (trace.times)
        fprintf(trace.file, "%lld ", time);
    va_list args;
    va_start(args, format);
    vfprintf(trace.file, format, args);
    va_end(args);
}

void write_line(Trace& trace, const SessionEvent& event)
{
    static const char digits[] = "0123456789abcdef";
    line(trace, event.time, "write %d ", event.fd);
    for (size_t i = 0; i < event.count; i++) {
        putc(digits[event.bytes[i] >> 4], trace.file);
        putc(digits[event.bytes[i] & 0xF], trace.file);
    }
    putc('\n', trace.file);
}

} // namespace

bool trace_open(Trace& trace, const char* path, std::string& error)
{
    trace.file = open_output_file(path, error);
    if (!trace.file)
        return false;
    setvbuf(trace.file, buffer, _IOLBF, sizeof buffer);
    return true;
}

void trace_take(void* sink, const SessionEvent& event)
{
    Trace& trace = *static_cast<Trace*>(sink);
    const long long t = event.time;
    switch (event.what) {
    case Happening::Out:
    case Happening::In:
        line(trace, t, "%s 0x%x 0x%02x\n", event.what == Happening::Out ? "out" : "in", event.port, event.value);
        break;
    case Happening::Lines:
        return;
    case Happening::Flip:
        line(trace, t, "flip %zu\n", event.bit);
        break;
    case Happening::PullOut:
        line(trace, t, "pull-out\n");
        break;
    case Happening::Call:
        line(trace, t, "%s\n", event.line);
        break;
    case Happening::GpioSet:
    case Happening::GpioGet: {
        std::vector<uint32_t> lines;
        for (uint32_t offset = 0; offset < kGpioLines; offset++)
            if ((event.gpio_lines >> offset) & 1)
                lines.push_back(offset);
        line(trace, t, "%s %s\n", event.what == Happening::GpioSet ? "set" : "get",
             gpio_trace_lines(trace.gpio_wiring, lines, &event.gpio_levels).c_str());
        break;
    }
    case Happening::Write:
        write_line(trace, event);
        break;
    case Happening::End:
        line(trace, t, "%s %d\n", event.signalled ? "signal" : "exit", event.code);
        break;
    case Happening::ToolError:
        line(trace, t, "tool-error %d\n", event.code);
        break;
    }
    note_failure(trace);
}

bool trace_close(Trace& trace, const char* path, std::string& error)
{
    if (!trace.file)
        return true;
    note_failure(trace);
    if (fclose(trace.file) != 0 && !trace.error)
        trace.error = errno;
    trace.file = nullptr;
    if (!trace.error)
        return true;
    error = formatted(_("%s: the trace could not be written in full (%s)"), path, strerror(trace.error));
    return false;
}

} // namespace sim
