// SPDX-License-Identifier: GPL-2.0-or-later
#include "language.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace sim {

void choose_language()
{
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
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
