// SPDX-License-Identifier: GPL-2.0-or-later
// The listing's heading: written by the read-out (main.cpp), recognised in a saved read-out.
#pragma once

// After two blank lines and two spaces in the listing.
#define TITRE_LISTAGE "Contenu de la telecarte Eurochip :"
