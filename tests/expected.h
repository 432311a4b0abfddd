// SPDX-License-Identifier: GPL-2.0-or-later
// What a read-out must produce, written out independently of the program. The in-process
// tests and the end-to-end ones under the simulator both check against it.
#pragma once

#include "fake/port.h"

#include <string>
#include <vector>

namespace expected {

// The 652 port accesses of a whole read-out, for a card whose bits are 'bits' (128 digits)
// and whose status register shows autresBits beside bit 7, on the port at base.
inline std::vector<fake::Event> Trace(const std::string& bits, unsigned char otherBits,
                                             int base = 0x378)
{
    using fake::Kind;
    std::vector<fake::Event> t;
    auto w = [&](int v) { t.push_back({Kind::Write, base, static_cast<unsigned char>(v)}); };
    auto r = [&](int v) { t.push_back({Kind::ReadBack, base, static_cast<unsigned char>(v)}); };
    w(0xF0);
    r(0xF0), w(0xF4);
    r(0xF4), w(0xF4);
    r(0xF4), w(0xF6);
    r(0xF6), w(0xF4);
    r(0xF4), w(0xF0);
    for (int n = 0; n < 128; n++) {
        r(n == 0 ? 0xF0 : 0xF2), w(0xF0);
        r(0xF0), w(0xF2);
        // Status bit 7 is the inverted line: a 1 on the card reads as a clear bit.
        unsigned char status = (bits[n] == '1' ? 0x00 : 0x80) | (otherBits & 0x7F);
        t.push_back({Kind::Status, base + 1, status});
    }
    w(0x00);
    return t;
}

// The listing as it stands once the first 'chiffres' digits of bits are out: heading, then
// lines of 32 digits grouped by four and by eight.
inline std::string ListingStart(const std::string& bits, size_t digits, const std::string& nl = "\n")
{
    std::string s = nl + nl + "  Contenu de la telecarte Eurochip :";
    for (size_t n = 0; n < digits; n++) {
        if (n % 32 == 0)
            s += nl;
        if (n % 4 == 0)
            s += ' ';
        if (n % 8 == 0)
            s += ' ';
        s += bits[n];
    }
    return s;
}

// The whole listing, closed by an empty line.
inline std::string Listing(const std::string& bits, const std::string& nl = "\n")
{
    return ListingStart(bits, 128, nl) + nl + nl;
}

inline std::string Alternating() { std::string s; for (int i = 0; i < 128; i++) s += "01"[i % 2]; return s; }

} // namespace expected
