// SPDX-License-Identifier: GPL-2.0-or-later
#include "sample_card.h"

namespace sim {

const char kSampleCard[] =
    "# Made-up sample card, laid out as a Eurochip card's first 128 bits.\n"
    "# Bits 0-63: identification (maker, series, serial number).\n"
    "1000 0001  0010 0011  0100 0101  1011 0110\n"
    "0001 1001  0111 0010  1100 0011  1010 0101\n"
    "# Bits 64-103: the units counter, partly used; 104-127: authentication area.\n"
    "0000 0011  0000 0111  0000 1111  0001 1111\n"
    "0011 1111  1101 0010  0110 1001  0100 1110\n";

} // namespace sim
