// SPDX-License-Identifier: GPL-2.0-or-later
// The result written with Debian's JSON library; the hex and the verdict are worked out here
// from what the read-out gave.
#include "linux/resultat.h"

#include "linux/options.h"

#include <nlohmann/json.hpp>

static std::string chiffres;   // the listing's digits, majority of the reads
static std::string premiere;   // the first read's digits
static bool instables[128];    // not the same in every read
static std::string message;    // the last said on standard error
static int commencees;         // the reads begun
static nlohmann::ordered_json moyen; // the means of access had, null until one is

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

void NoterLectures(int nombre)
{
    commencees = nombre;
}

void NoterPeripherique(const char* chemin)
{
    moyen = {{"kind", "device"}, {"path", chemin}};
}

void NoterDirect(int base)
{
    moyen = {{"kind", "port"}, {"base", base}};
}

void NoterGpio(const char* chemin, const CablageGpio& cablage)
{
    nlohmann::ordered_json lignes;
    for (int role = 0; role < ROLES_GPIO; role++) {
        const LigneGpio& l = cablage.lignes[role];
        lignes[NOMS_ROLES[role]] = {{"offset", l.decalage},
                                    {"name", l.nom[0] ? nlohmann::ordered_json(l.nom) : nlohmann::ordered_json()},
                                    {"active_low", l.inverse}};
    }
    moyen = {{"kind", "gpio"}, {"chip", chemin}, {"lines", lignes}};
}

void NoterMessage(const char* texte)
{
    message = texte;
    if (message.ends_with('\n'))
        message.pop_back();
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

// The line never changed in the listing: nothing answered.
static bool Muet()
{
    return chiffres.find_first_not_of(chiffres[0]) == std::string::npos;
}

// One word each, so that a script compares them as they are.
static const char* Verdict(bool sansPort, const nlohmann::ordered_json& instablesLus)
{
    if (sansPort)
        return "no-port";
    if (!instablesLus.empty())
        return "unstable"; // before "no-card", as the exit status 4 is before 3
    if (Muet())
        return "no-card";
    return "read";
}

// The members every object has, in order: what it is, then the card as read.
static nlohmann::ordered_json Objet(bool avecBits)
{
    nlohmann::ordered_json objet;
    objet["format"] = FORMAT_RESULTAT;
    objet["version"] = VERSION_RESULTAT;
    objet["bits"] = avecBits ? nlohmann::ordered_json(chiffres) : nlohmann::ordered_json();
    objet["hex"] = avecBits ? nlohmann::ordered_json(Hexa()) : nlohmann::ordered_json();
    objet["reads"] = commencees;
    return objet;
}

static nlohmann::ordered_json Positions(const bool* marques, bool avecBits)
{
    nlohmann::ordered_json positions = nlohmann::ordered_json::array();
    for (int n = 0; n < 128; n++)
        if (marques[n] && avecBits)
            positions.push_back(n + 1);
    return positions;
}

// One line. A path or a message that is not UTF-8 (the JSON library refuses such bytes) has
// them replaced, rather than no object at all.
static std::string Texte(const nlohmann::ordered_json& objet)
{
    return objet.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string Resultat(bool sansPort)
{
    if (choix.format == Format::Hexa)
        return sansPort ? "" : Hexa() + "\n";
    nlohmann::ordered_json objet = Objet(!sansPort);
    const nlohmann::ordered_json positions = Positions(instables, !sansPort);
    objet["unstable"] = positions;
    objet["verdict"] = Verdict(sansPort, positions);
    // As the read-out says them: the stable bits that differ, and only where a card answered
    // (unstable bits or not): no port, no card, nothing compared.
    if (choix.comparer && !sansPort && !Muet()) {
        bool differents[128] = {};
        for (int n = 0; n < 128; n++)
            differents[n] = !instables[n] && chiffres[n] != choix.garde[n];
        objet["compared"] = choix.comparer;
        objet["different"] = Positions(differents, true);
    }
    objet["means"] = moyen;
    return Texte(objet);
}

std::string ResultatEchec(const char* cause)
{
    if (choix.format != Format::Json)
        return "";
    // Nothing was read: the card's members are there, empty, so that every object has them.
    nlohmann::ordered_json objet = Objet(false);
    objet["unstable"] = nlohmann::ordered_json::array();
    objet["verdict"] = "error";
    objet["error"] = cause;
    objet["message"] = message;
    objet["means"] = moyen;
    return Texte(objet);
}
