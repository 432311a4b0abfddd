// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The messages in the user's language: English in the program, the rest from the catalogues.

#include <libintl.h>

#define _(texte) gettext(texte)
// A text translated where it is used, not where it is defined.
#define N_(texte) texte

// The locale of the environment, and the catalogues of the domain "eurochip" from the
// installed locale directory (or EUROCHIP_LOCALEDIR, unless run with raised privileges).
void ChoisirLangue();
