// What a read-out must produce, written out independently of the program.
#pragma once

#include "factice/port_factice.h"

#include <string>
#include <vector>

namespace attendu {

// The 652 port accesses of a whole read-out, for a card whose bits are 'bits' (128 digits).
inline std::vector<factice::Evenement> Trace(const std::string& bits)
{
    using factice::Genre;
    std::vector<factice::Evenement> t;
    auto w = [&](int v) { t.push_back({Genre::Ecriture, 0x378, static_cast<unsigned char>(v)}); };
    auto r = [&](int v) { t.push_back({Genre::Relecture, 0x378, static_cast<unsigned char>(v)}); };
    w(0xF0);
    r(0xF0), w(0xF4);
    r(0xF4), w(0xF4);
    r(0xF4), w(0xF6);
    r(0xF6), w(0xF4);
    r(0xF4), w(0xF0);
    for (int n = 0; n < 128; n++) {
        r(n == 0 ? 0xF0 : 0xF2), w(0xF0);
        r(0xF0), w(0xF2);
        unsigned char statut = (bits[n] == '1' ? 0x00 : 0x80) | 0x5A;
        t.push_back({Genre::Statut, 0x379, statut});
    }
    w(0x00);
    return t;
}

// The listing: heading, four lines of 32 digits grouped by four and by eight, empty line.
inline std::string Listage(const std::string& bits, const char* finDeLigne = "\n")
{
    std::string nl = finDeLigne;
    std::string s = nl + nl + "  Contenu de la telecarte Eurochip :";
    for (int ligne = 0; ligne < 4; ligne++) {
        s += nl + " ";
        for (int octet = 0; octet < 4; octet++) {
            std::string b = bits.substr(ligne * 32 + octet * 8, 8);
            s += " " + b.substr(0, 4) + " " + b.substr(4, 4) + (octet < 3 ? " " : "");
        }
    }
    return s + nl + nl;
}

inline std::string Alterne() { std::string s; for (int i = 0; i < 128; i++) s += "01"[i % 2]; return s; }

} // namespace attendu
