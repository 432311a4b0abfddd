// SPDX-License-Identifier: GPL-2.0-or-later
// A saved read-out is read whole before the port is asked for, so that a wrong file stops the
// run with nothing touched.
#include "linux/sauvegarde.h"

#include "linux/langue.h"
#include "listage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <sys/fsuid.h>
#include <unistd.h>

// Larger than any of the three forms, with room for blank lines, spaces and a JSON object's
// other keys.
constexpr size_t TAILLE_MAX = 65536;

static const char entete[] = TITRE_LISTAGE;

static bool Blanc(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

static std::string_view SansBlancs(std::string_view ligne)
{
    while (!ligne.empty() && Blanc(ligne.front()))
        ligne.remove_prefix(1);
    while (!ligne.empty() && Blanc(ligne.back()))
        ligne.remove_suffix(1);
    return ligne;
}

static int Hexa(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 32 hexadecimal digits, the first bit the high bit of the first.
static bool DepuisHexa(std::string_view chiffres, char* garde)
{
    if (chiffres.size() != 32)
        return false;
    for (size_t i = 0; i < 32; i++) {
        int v = Hexa(chiffres[i]);
        if (v < 0)
            return false;
        for (int k = 0; k < 4; k++)
            garde[4 * i + k] = v >> (3 - k) & 1 ? '1' : '0';
    }
    return true;
}

static bool DepuisJson(std::string_view texte, char* garde, const char** raison)
{
    nlohmann::json objet = nlohmann::json::parse(texte, nullptr, false);
    if (objet.is_discarded() || !objet.is_object()) {
        *raison = _("not JSON, or not an object");
        return false;
    }
    if (objet.contains("bits") && objet["bits"].is_string()) {
        const std::string& bits = objet["bits"].get_ref<const std::string&>();
        if (bits.size() == 128 && bits.find_first_not_of("01") == std::string::npos) {
            memcpy(garde, bits.data(), 128);
            return true;
        }
    } else if (objet.contains("hex") && objet["hex"].is_string()) {
        if (DepuisHexa(objet["hex"].get_ref<const std::string&>(), garde))
            return true;
    }
    *raison = _("a JSON read-out without its 128 bits (the read-out of a run that read no card?)");
    return false;
}

bool LireTexteSauvegarde(const char* debut, unsigned long taille, char* garde, const char** raison)
{
    std::string_view texte(debut, taille);
    *raison = _("not a read-out of eurochip: a listing of 128 bits, a hex dump of 32 digits or a JSON object");
    if (texte.find('\0') != std::string_view::npos)
        return false;
    size_t premier = texte.find_first_not_of(" \t\r\n");
    if (premier != std::string_view::npos && texte[premier] == '{')
        return DepuisJson(texte, garde, raison);
    // The lines that are not blank: one of 32 hexadecimal digits, or the listing's heading and
    // its digits.
    int n = 0, lignes = 0;
    std::string_view seule;
    while (!texte.empty()) {
        size_t fin = texte.find('\n');
        std::string_view ligne = SansBlancs(texte.substr(0, fin));
        texte.remove_prefix(fin == std::string_view::npos ? texte.size() : fin + 1);
        if (ligne.empty() || ligne == entete)
            continue;
        if (++lignes == 1)
            seule = ligne;
        for (char c : ligne) {
            if (c == ' ' || c == '\t')
                continue;
            if ((c != '0' && c != '1') || n == 128)
                return lignes == 1 && texte.find_first_not_of(" \t\r\n") == std::string_view::npos &&
                       DepuisHexa(seule, garde);
            garde[n++] = c;
        }
    }
    if (lignes == 1 && seule.size() == 32 && DepuisHexa(seule, garde))
        return true; // 32 digits 0 and 1 alone: a hex dump, as the simulator reads it too
    return n == 128;
}

// With the file-system ids of the user who ran it, so that a setuid-root install opens no file
// its user could not (the ids are the effective ones again afterwards, which the port needs).
static FILE* OuvrirCommeUtilisateur(const char* chemin)
{
    setfsgid(getgid());
    setfsuid(getuid());
    FILE* fichier = nullptr;
    // setfsuid says nothing of a failure: the ids are asked back (an invalid id changes nothing).
    if (uid_t(setfsuid(uid_t(-1))) == getuid() && gid_t(setfsgid(gid_t(-1))) == getgid())
        fichier = fopen(chemin, "rbe");
    else
        errno = EPERM;
    const int erreur = errno;
    setfsuid(geteuid());
    setfsgid(getegid());
    errno = erreur;
    return fichier;
}

// The file named, in the words eurochip-sim has for its own files too.
static Sauvegarde Illisible(const char* format, const char* chemin, int erreur, const char** raison)
{
    static std::string texte;
    char* message = nullptr;
    const int n = asprintf(&message, format, chemin, strerror(erreur));
    texte = n < 0 ? strerror(erreur) : message;
    if (n >= 0)
        free(message);
    *raison = texte.c_str();
    return Sauvegarde::Illisible;
}

Sauvegarde LireSauvegarde(const char* chemin, char* garde, const char** raison)
{
    FILE* fichier = OuvrirCommeUtilisateur(chemin);
    if (!fichier)
        return Illisible(_("cannot open %s (%s)"), chemin, errno, raison);
    static char texte[TAILLE_MAX + 1];
    size_t lu = fread(texte, 1, sizeof texte, fichier);
    bool echec = ferror(fichier);
    int erreur = errno;
    fclose(fichier);
    if (echec)
        return Illisible(_("cannot read %s (%s)"), chemin, erreur, raison);
    if (lu > TAILLE_MAX) {
        *raison = _("too large for a saved read-out");
        return Sauvegarde::Refusee;
    }
    return LireTexteSauvegarde(texte, lu, garde, raison) ? Sauvegarde::Lue : Sauvegarde::Refusee;
}
