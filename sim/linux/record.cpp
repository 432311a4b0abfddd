// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/record.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace sim {

const char* answer_name(int error)
{
    if (error == 0)
        return "ok";
    // Null for a number that is no errno the C library knows.
    const char* name = strerrorname_np(error);
    return name ? name : "E?";
}

void record_ioperm(Session& session, uint64_t from, uint64_t num, int turn_on, int error)
{
    record_call(session, "ioperm 0x%llx %llu %d %s", (unsigned long long)from,
               (unsigned long long)num, turn_on, answer_name(error));
}

void record_iopl(Session& session, unsigned level, int error)
{
    record_call(session, "iopl %u %s", level, answer_name(error));
}

void record_open(Session& session, const char* path, int error)
{
    // One line, three words, whatever the program put in its path.
    char shown[4 * PATH_MAX + 1];
    char* at = shown;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(path); *c && at < shown + sizeof shown - 5; c++) {
        if (*c <= ' ' || *c == '\\' || *c >= 0x7F)
            at += snprintf(at, 5, "\\x%02x", *c);
        else
            *at++ = char(*c);
    }
    *at = '\0';
    record_call(session, "open %s %s", shown, answer_name(error));
}

void record_device(Session& session, const char* what, int error)
{
    record_call(session, "%s %s", what, answer_name(error));
}

void record_close(Session& session)
{
    record_call(session, "close");
}

} // namespace sim
