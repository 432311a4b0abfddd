// SPDX-License-Identifier: GPL-2.0-or-later
#include "language.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// What the environment names for the messages, as setlocale takes it: LC_ALL, LC_MESSAGES,
// LANG, the first that is set and not empty; null for none.
const char* messages_locale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = getenv(variable); value && *value)
            return value;
    return nullptr;
}

// Where no catalogue can apply: the C locale (none, C or POSIX), in which the C library looks at
// no catalogue and not at LANGUAGE either; or C with another character set (C.UTF-8), unless
// LANGUAGE asks for a language, since no catalogue is called C.
bool no_catalogue_applies()
{
    const char* locale = messages_locale();
    if (!locale || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0)
        return true;
    const char* language = getenv("LANGUAGE");
    return strncmp(locale, "C.", 2) == 0 && (!language || !*language);
}

} // namespace

void choose_language()
{
    // The messages are then the code's own, exactly as the C locale gives them: loading the
    // locale's data and binding the catalogues cost a tenth of a run that does nothing.
    if (no_catalogue_applies())
        return;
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
