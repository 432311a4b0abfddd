/*
 * Appends one line of text per event to the session's trace file: the request with its arguments
 * and then, except for a close, the outcome as a word. Without a trace file the recorders do
 * nothing. The outcome word comes from answer_name, which turns an errno value into its symbolic
 * name.
 */
#include "linux_record.h"

#include "session_state.h"

#include <cstdio>
#include <cstring>

namespace sim {

const char* answer_name(int error)
{
    if (error == 0)
        return "ok";
    const char* name = strerrorname_np(error);
    return name ? name : "E?";
}

void record_ioperm(Session& session, uint64_t from, uint64_t num, int turn_on, int error)
{
    if (FILE* file = session.trace.file)
        fprintf(file, "ioperm 0x%llx %llu %d %s\n", (unsigned long long)from, (unsigned long long)num,
                turn_on, answer_name(error));
}

void record_iopl(Session& session, unsigned level, int error)
{
    if (FILE* file = session.trace.file)
        fprintf(file, "iopl %u %s\n", level, answer_name(error));
}

void record_open(Session& session, const char* path, int error)
{
    FILE* file = session.trace.file;
    if (!file)
        return;
    // One line, three words, whatever the program put in its path.
    fputs("open ", file);
    // The path "/dev/a b" comes out as /dev/a\x20b; the backslash is escaped too, so the original
    // bytes can be recovered. Taking the bytes as unsigned lets the 0x7F test catch everything
    // beyond ASCII.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(path); *c; c++) {
        if (*c <= ' ' || *c == '\\' || *c >= 0x7F)
            fprintf(file, "\\x%02x", *c);
        else
            putc(*c, file);
    }
    fprintf(file, " %s\n", answer_name(error));
}

void record_device(Session& session, const char* what, int error)
{
    if (FILE* file = session.trace.file)
        fprintf(file, "%s %s\n", what, answer_name(error));
}

void record_close(Session& session)
{
    if (FILE* file = session.trace.file)
        fputs("close\n", file);
}

} // namespace sim
