// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's messages in the user's language: English in the code, the rest from the
// catalogue of the domain "eurochip-sim".
#pragma once

#include <libintl.h>
#include <string>

#define _(text) gettext(text)
// A text translated where it is used, not where it is defined.
#define N_(text) text

namespace sim {

// The locale of the environment for the messages, the C one for numbers (option values, the
// trace and the waveform read and write them alike everywhere); the catalogues from the
// installed locale directory, or EUROCHIP_LOCALEDIR unless run with raised privileges.
void choose_language();

// printf into a string of whatever length it takes.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace sim
