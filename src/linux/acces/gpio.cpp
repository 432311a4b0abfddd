// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/acces/gpio.h"

#include "linux/echeance.h"
#include "linux/messages.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* racineGpio = "/dev";

constexpr long SONDAGE_US = 50000; // how often a held line is looked at again
constexpr __u64 SORTIES = 1u << Vcc | 1u << Clk | 1u << Rst;
constexpr __u64 ENTREE = 1u << Io;

bool CheminPuce(int numero, char* chemin, int taille)
{
    snprintf(chemin, taille, "%s/gpiochip%d", racineGpio, numero);
    struct stat etat;
    return stat(chemin, &etat) == 0;
}

int OuvrirPuce(const char* chemin)
{
    return open(chemin, O_RDWR | O_CLOEXEC);
}

bool LirePuce(int fd, PuceGpio* puce)
{
    gpiochip_info info{};
    if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) != 0)
        return false;
    snprintf(puce->nom, sizeof puce->nom, "%.*s", int(sizeof info.name), info.name);
    snprintf(puce->label, sizeof puce->label, "%.*s", int(sizeof info.label), info.label);
    puce->lignes = info.lines > DECALAGE_MAX + 1u ? DECALAGE_MAX + 1 : int(info.lines);
    return true;
}

bool LireInfoLigne(int fd, int decalage, InfoLigne* info)
{
    gpio_v2_line_info ligne{};
    ligne.offset = decalage;
    if (ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &ligne) != 0)
        return false;
    snprintf(info->nom, sizeof info->nom, "%.*s", int(sizeof ligne.name), ligne.name);
    snprintf(info->detenteur, sizeof info->detenteur, "%.*s", int(sizeof ligne.consumer), ligne.consumer);
    info->prise = ligne.flags & GPIO_V2_LINE_FLAG_USED;
    return true;
}

// The node opened and its info read into *puce: the descriptor, or -1 with *essai set.
static int Ouvrir(const char* chemin, PuceGpio* puce, EssaiGpio* essai)
{
    snprintf(puce->chemin, sizeof puce->chemin, "%s", chemin);
    const int fd = OuvrirPuce(chemin);
    if (fd < 0) {
        essai->etat = errno == ENOENT ? PriseGpio::SansPuce : PriseGpio::Ouverture;
        essai->erreur = errno;
        return -1;
    }
    if (!LirePuce(fd, puce)) {
        essai->etat = PriseGpio::PasUnePuce;
        essai->erreur = errno;
        close(fd);
        return -1;
    }
    return fd;
}

// The chip whose label it is. A chip this user may not open cannot be asked its label: when
// none matched, the first such is the refusal, since that chip may be the one.
static int ParLabel(const char* label, EssaiGpio* essai)
{
    EssaiGpio refus;
    for (int numero = 0; numero < PUCES_GPIO; numero++) {
        char chemin[sizeof essai->puce.chemin];
        if (!CheminPuce(numero, chemin, sizeof chemin))
            continue;
        EssaiGpio ici;
        const int fd = Ouvrir(chemin, &ici.puce, &ici);
        if (fd >= 0 && !strcmp(ici.puce.label, label)) {
            essai->puce = ici.puce;
            return fd;
        }
        if (fd >= 0)
            close(fd);
        else if (ici.etat == PriseGpio::Ouverture && refus.etat == PriseGpio::Prise)
            refus = ici;
    }
    if (refus.etat != PriseGpio::Prise) {
        *essai = refus;
        return -1;
    }
    essai->etat = PriseGpio::SansPuce;
    essai->erreur = ENOENT;
    return -1;
}

static bool Chiffres(const char* texte)
{
    return *texte && strspn(texte, "0123456789") == strlen(texte);
}

// The chip that --gpio named: a path as it is; N or gpiochipN among the nodes; else a label.
static int Trouver(const char* puce, EssaiGpio* essai)
{
    char chemin[sizeof essai->puce.chemin];
    if (strchr(puce, '/'))
        snprintf(chemin, sizeof chemin, "%s", puce);
    else if (Chiffres(puce))
        snprintf(chemin, sizeof chemin, "%s/gpiochip%s", racineGpio, puce);
    else if (!strncmp(puce, "gpiochip", 8) && Chiffres(puce + 8))
        snprintf(chemin, sizeof chemin, "%s/%s", racineGpio, puce);
    else
        return ParLabel(puce, essai);
    return Ouvrir(chemin, &essai->puce, essai);
}

// The number a line's name ends with (GPIO17: 17), -1 for none or one beyond any offset.
static int NumeroDuNom(const char* nom)
{
    const size_t n = strlen(nom);
    size_t debut = n;
    while (debut > 0 && nom[debut - 1] >= '0' && nom[debut - 1] <= '9')
        debut--;
    if (debut == n || n - debut > 5)
        return -1;
    const int numero = atoi(nom + debut);
    return numero <= DECALAGE_MAX ? numero : -1;
}

// Each role's line on the chip: a name looked for at its own number first (a board's chip has
// its GPIO17 at line 17), else among the chip's lines (the first that has it); an offset
// checked against their number. Each line's name filled in, its info into lues.
static bool TrouverLignes(int fd, CablageGpio* cablage, InfoLigne* lues, EssaiGpio* essai)
{
    auto echec = [essai](PriseGpio etat, int role) {
        essai->etat = etat;
        essai->erreur = etat == PriseGpio::Echec ? errno : 0;
        essai->role = role;
        return false;
    };
    const int lignes = essai->puce.lignes;
    for (int role = 0; role < ROLES_GPIO; role++)
        if (cablage->lignes[role].decalage >= lignes)
            return echec(PriseGpio::SansLigne, role);
    bool lu[ROLES_GPIO] = {};
    // Line decalage asked: its info to the roles given it and not yet told, and to a role
    // looking for its name (only nomme's, or any when nomme is -1).
    auto lire = [&](int decalage, int nomme) {
        InfoLigne info;
        if (!LireInfoLigne(fd, decalage, &info))
            return false;
        for (int role = 0; role < ROLES_GPIO; role++) {
            LigneGpio& l = cablage->lignes[role];
            const bool nom = l.decalage < 0 && (nomme < 0 || nomme == role) && info.nom[0] && !strcmp(l.nom, info.nom);
            if (!nom && (l.decalage != decalage || lu[role]))
                continue;
            l.decalage = decalage;
            snprintf(l.nom, sizeof l.nom, "%s", info.nom);
            lues[role] = info;
            lu[role] = true;
        }
        return true;
    };
    for (int role = 0; role < ROLES_GPIO; role++) {
        const LigneGpio& l = cablage->lignes[role];
        const int numero = l.decalage < 0 ? NumeroDuNom(l.nom) : -1;
        if (numero >= 0 && numero < lignes && !lire(numero, role))
            return echec(PriseGpio::Echec, -1);
    }
    // Then each line asked once, up to the last the wiring still needs.
    for (int decalage = 0; decalage < lignes; decalage++) {
        bool reste = false, ici = false;
        for (int role = 0; role < ROLES_GPIO; role++) {
            const LigneGpio& l = cablage->lignes[role];
            const bool attendue = l.decalage >= 0 && !lu[role];
            reste = reste || l.decalage < 0 || (attendue && l.decalage >= decalage);
            ici = ici || l.decalage < 0 || (attendue && l.decalage == decalage);
        }
        if (!reste)
            break;
        if (ici && !lire(decalage, -1))
            return echec(PriseGpio::Echec, -1);
    }
    for (int role = 0; role < ROLES_GPIO; role++)
        if (cablage->lignes[role].decalage < 0)
            return echec(PriseGpio::SansLigne, role);
    for (int a = 0; a < ROLES_GPIO; a++)
        for (int b = a + 1; b < ROLES_GPIO; b++)
            if (cablage->lignes[a].decalage == cablage->lignes[b].decalage) {
                echec(PriseGpio::EnDouble, a);
                essai->autre = b;
                return false;
            }
    return true;
}

// The first of the wiring's lines that the chip shows held, its holder into essai: its role,
// -1 when none is, -2 when the chip cannot say (errno set). lues: the lines' info as just read,
// else each asked again.
static int Tenue(int fd, const CablageGpio& cablage, const InfoLigne* lues, EssaiGpio* essai)
{
    for (int role = 0; role < ROLES_GPIO; role++) {
        InfoLigne info;
        if (lues)
            info = lues[role];
        else if (!LireInfoLigne(fd, cablage.lignes[role].decalage, &info))
            return -2;
        if (info.prise) {
            snprintf(essai->detenteur, sizeof essai->detenteur, "%s", info.detenteur);
            return role;
        }
    }
    essai->detenteur[0] = '\0';
    return -1;
}

// The four lines in one request: their descriptor, or -1 with errno set.
static int Demander(int fd, const CablageGpio& cablage)
{
    gpio_v2_line_request demande{};
    snprintf(demande.consumer, sizeof demande.consumer, "eurochip");
    demande.num_lines = ROLES_GPIO;
    gpio_v2_line_config& config = demande.config;
    config.flags = GPIO_V2_LINE_FLAG_INPUT; // each line's own flags below
    for (int role = 0; role < ROLES_GPIO; role++) {
        const LigneGpio& ligne = cablage.lignes[role];
        demande.offsets[role] = ligne.decalage;
        gpio_v2_line_config_attribute& drapeaux = config.attrs[config.num_attrs++];
        drapeaux.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
        drapeaux.attr.flags = (role == Io ? GPIO_V2_LINE_FLAG_INPUT : GPIO_V2_LINE_FLAG_OUTPUT) |
                              (ligne.inverse ? GPIO_V2_LINE_FLAG_ACTIVE_LOW : 0);
        drapeaux.mask = 1ull << role;
    }
    // Inactive from the moment they are driven: the card unpowered, its clock and reset low.
    gpio_v2_line_config_attribute& valeurs = config.attrs[config.num_attrs++];
    valeurs.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    valeurs.attr.values = 0;
    valeurs.mask = SORTIES;
    if (ioctl(fd, GPIO_V2_GET_LINE_IOCTL, &demande) != 0)
        return -1;
    return demande.fd;
}

// The request once no line is held, waited for at most attente seconds. lues: the lines' info
// that finding them read, the first look.
static int Attendre(int fd, const CablageGpio& cablage, const InfoLigne* lues, int attente, EssaiGpio* essai)
{
    const long long echeance = Maintenant() + attente * 1000000LL;
    bool annonce = false;
    for (;;) {
        // Looked at before the request: the kernel drives each line of a request as it takes
        // it, so one that a held line refuses would have driven the lines before that one.
        // The first look is the search's, just made: asked again, the lines could as well be
        // taken between that look and the request.
        essai->role = Tenue(fd, cablage, lues, essai);
        lues = nullptr;
        if (essai->role == -1) {
            const int lignes = Demander(fd, cablage);
            if (lignes >= 0)
                return lignes;
            if (errno != EBUSY)
                break;
            // Taken between the look and the request: waited for like any holder.
            essai->role = Tenue(fd, cablage, nullptr, essai);
        }
        if (essai->role == -2)
            break;
        if (Maintenant() >= echeance) {
            essai->etat = PriseGpio::Occupee;
            return -1;
        }
        if (!annonce)
            DireGpioOccupe(*essai, cablage, attente);
        annonce = true;
        usleep(SONDAGE_US);
    }
    essai->etat = PriseGpio::Echec;
    essai->erreur = errno;
    essai->role = -1;
    return -1;
}

int PrendreGpio(const char* puce, CablageGpio* cablage, int attente, EssaiGpio* essai)
{
    *essai = EssaiGpio{};
    const int fd = Trouver(puce, essai);
    if (fd < 0)
        return -1;
    InfoLigne lues[ROLES_GPIO];
    const int lignes = TrouverLignes(fd, cablage, lues, essai) ? Attendre(fd, *cablage, lues, attente, essai) : -1;
    const int erreur = errno;
    close(fd); // the request holds the lines on its own
    errno = erreur;
    return lignes;
}

void RendreGpio(int fd)
{
    close(fd);
}

// A get's bits go in as the levels last seen or set: the kernel overwrites them all, and
// eurochip-sim, which writes back only what changed, then mostly has nothing to write.
static volatile sig_atomic_t sortiesAttendues, entreeAttendue; // set from signal handlers too

bool EcrireLignes(int fd, unsigned lignes)
{
    gpio_v2_line_values valeurs{};
    valeurs.bits = lignes & SORTIES;
    valeurs.mask = SORTIES;
    sortiesAttendues = int(valeurs.bits);
    return ioctl(fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &valeurs) == 0;
}

// Read from the chip every time: the read-back is the lines' levels, not what was asked of them.
bool LireLignes(int fd, unsigned* lignes)
{
    gpio_v2_line_values valeurs{};
    valeurs.bits = unsigned(sortiesAttendues);
    valeurs.mask = SORTIES;
    if (ioctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &valeurs) != 0)
        return false;
    *lignes = unsigned(valeurs.bits & SORTIES);
    return true;
}

bool LireEntree(int fd, bool* haute)
{
    gpio_v2_line_values valeurs{};
    valeurs.bits = unsigned(entreeAttendue);
    valeurs.mask = ENTREE;
    if (ioctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &valeurs) != 0)
        return false;
    *haute = valeurs.bits & ENTREE;
    entreeAttendue = int(valeurs.bits & ENTREE);
    return true;
}
