// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/langue.h"

#include <clocale>
#include <cstdlib>

void ChoisirLangue()
{
    // Only what messages need, their language and their characters: every category costs
    // half a millisecond more at each start.
    setlocale(LC_CTYPE, "");
    setlocale(LC_MESSAGES, "");
    // secure_getenv: a setuid or file-capable eurochip must not read a catalogue its user chose.
    const char* dossier = secure_getenv("EUROCHIP_LOCALEDIR");
    bindtextdomain("eurochip", dossier && *dossier ? dossier : EUROCHIP_LOCALEDIR);
    textdomain("eurochip");
}
