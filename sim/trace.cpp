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

// The time that opens a line, with --trace-times.
void line_start(Trace& trace)
{
    if (trace.times)
        fprintf(trace.file, "%ld ", trace_clock_us(trace));
}

void catch_up(Trace& trace)
{
    if (trace.catch_up)
        trace.catch_up(trace.catch_up_with);
}

} // namespace

long trace_clock_us(const Trace& trace)
{
    using namespace std::chrono;
    return long(duration_cast<microseconds>(steady_clock::now() - trace.start).count());
}

bool trace_open(Trace& trace, const char* path, std::string& error)
{
    trace.file = open_output_file(path, error);
    if (!trace.file)
        return false;
    setvbuf(trace.file, buffer, _IOLBF, sizeof buffer);
    return true;
}

void trace_line(Trace& trace, const char* format, ...)
{
    if (!trace.file)
        return;
    catch_up(trace);
    line_start(trace);
    va_list args;
    va_start(args, format);
    vfprintf(trace.file, format, args);
    va_end(args);
    note_failure(trace);
}

void trace_port(Trace& trace, bool out, uint16_t port, uint8_t value)
{
    trace_line(trace, "%s 0x%x 0x%02x\n", out ? "out" : "in", port, value);
}

void trace_write(Trace& trace, int fd, const uint8_t* bytes, size_t count)
{
    if (!trace.file)
        return;
    catch_up(trace);
    static const char digits[] = "0123456789abcdef";
    line_start(trace);
    fprintf(trace.file, "write %d ", fd);
    for (size_t i = 0; i < count; i++) {
        putc(digits[bytes[i] >> 4], trace.file);
        putc(digits[bytes[i] & 0xF], trace.file);
    }
    putc('\n', trace.file);
    note_failure(trace);
}

void trace_end(Trace& trace, bool signalled, int code)
{
    trace_line(trace, "%s %d\n", signalled ? "signal" : "exit", code);
}

void trace_tool_error(Trace& trace, int status)
{
    trace_line(trace, "tool-error %d\n", status);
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
