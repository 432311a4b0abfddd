// SPDX-License-Identifier: GPL-2.0-or-later
#include "language.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace sim {

void choose_language()
{
    // Only what messages need, their language and their characters: loading every category
    // cost a third of a run that does nothing, and numbers stay as options write them.
    setlocale(LC_CTYPE, "");
    setlocale(LC_MESSAGES, "");
    const char* directory = secure_getenv("EUROCHIP_LOCALEDIR");
    bindtextdomain("eurochip-sim", directory && *directory ? directory : EUROCHIP_LOCALEDIR);
    textdomain("eurochip-sim");
}

std::string formatted(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char* text = nullptr;
    const int n = vasprintf(&text, format, arguments);
    va_end(arguments);
    if (n < 0)
        return format;
    std::string result(text, size_t(n));
    free(text);
    return result;
}

} // namespace sim
