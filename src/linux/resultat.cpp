// SPDX-License-Identifier: GPL-2.0-or-later
// The result written with Debian's JSON library; the hex and the verdict are worked out here
// from what the read-out gave.
#include "linux/resultat.h"

#include "linux/options.h"

#include <nlohmann/json.hpp>

static std::string chiffres;   // the listing's digits, majority of the reads
static std::string premiere;   // the first read's digits
static bool instables[128];    // not the same in every read

void GarderCaractere(char c)
{
    if ((c == '0' || c == '1') && chiffres.size() < 128)
        chiffres += c;
}

void NoterLecture(const char* lus)
{
    if (premiere.empty())
        premiere.assign(lus, 128);
    for (int n = 0; n < 128; n++)
        instables[n] = instables[n] || lus[n] != premiere[n];
}

// The card's first bit is the high bit of the first digit.
static std::string Hexa()
{
    static const char hexa[] = "0123456789abcdef";
    std::string texte;
    for (size_t i = 0; i + 4 <= chiffres.size(); i += 4) {
        int v = 0;
        for (size_t k = 0; k < 4; k++)
            v = v << 1 | (chiffres[i + k] == '1');
        texte += hexa[v];
    }
    return texte;
}

static const char* Verdict(bool sansPort, const nlohmann::ordered_json& instablesLus)
{
    if (sansPort)
        return "no port";
    if (!instablesLus.empty())
        return "unstable"; // before "no card", as the exit status 4 is before 3
    if (chiffres.find_first_not_of(chiffres[0]) == std::string::npos)
        return "no card";
    return "read";
}

std::string Resultat(bool sansPort)
{
    if (choix.format == Format::Hexa)
        return sansPort ? "" : Hexa() + "\n";
    nlohmann::ordered_json positions = nlohmann::ordered_json::array();
    for (int n = 0; n < 128; n++)
        if (instables[n] && !sansPort)
            positions.push_back(n + 1);
    nlohmann::ordered_json objet;
    objet["bits"] = sansPort ? nlohmann::ordered_json() : nlohmann::ordered_json(chiffres);
    objet["hex"] = sansPort ? nlohmann::ordered_json() : nlohmann::ordered_json(Hexa());
    objet["reads"] = choix.lectures;
    objet["unstable"] = positions;
    objet["verdict"] = Verdict(sansPort, positions);
    return objet.dump() + "\n";
}
