// The command line: which means of access, which device or port. Nothing is touched before it
// has been read in full, so that a misspelt option never starts a read-out.
#include "plateforme.h"

#include "linux/noyau.h"
#include "linux/options.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <sys/auxv.h>
#include <unistd.h>

Choix choix;

static const char usage[] =
    "Usage : eurochip [--device CHEMIN | --port ADRESSE] [--reads N] [--delay US] [--wait S] [-v]\n"
    "        eurochip --help | --version\n"
    "Lit les 128 bits d'une télécarte Eurochip sur le port parallèle.\n"
    "Sans option : par /dev/parport0, ou à défaut (pas de périphérique, ou accès refusé) par\n"
    "l'accès direct au port 0x378.\n"
    "  --device CHEMIN   par ce périphérique ppdev seulement (par exemple /dev/parport1)\n"
    "  --port ADRESSE    par l'accès direct aux ports ADRESSE et ADRESSE + 1 seulement\n"
    "                    (multiple de 4 : hexadécimal 0x278, 0xd010 ou décimal 632)\n"
    "  --reads N         lit la carte N fois (1 à 16, 1 par défaut) et signale les bits\n"
    "                    qui diffèrent d'une lecture à l'autre ; le listage donne la majorité\n"
    "  --delay US        au moins US microsecondes entre deux écritures du port\n"
    "                    (0 à 100000, 0 par défaut)\n"
    "  --wait S          attend au plus S secondes un port occupé (0 à 3600, 10 par défaut)\n"
    "  --format FORMAT   listing (le listage, par défaut), hex (32 chiffres) ou json\n"
    "  -v, --verbose     dit par quel moyen le port est pris et ce qu'a donné chaque lecture\n"
    "  -h, --help        affiche cette aide\n"
    "  -V, --version     affiche la version\n"
    "Statut de sortie :\n"
    "  0  la carte a été lue et listée\n"
    "  1  le port n'a pas pu être pris ou a failli, ou le listage n'a pas pu être écrit\n"
    "  2  erreur d'usage (rien n'a été touché)\n"
    "  3  aucune carte n'a répondu (bits tous égaux) ou rien ne répond à cette adresse\n"
    "  4  les lectures ne concordent pas (mauvais contact)\n";

bool LireAdresse(const char* texte, int* port)
{
    const char* debut = texte;
    int base = 10;
    if (texte[0] == '0' && (texte[1] == 'x' || texte[1] == 'X'))
        debut += 2, base = 16;
    else if (texte[0] == '0')
        return false; // 0378: octal, or hexadecimal without its 0x? Neither is guessed.
    const char* fin = texte + strlen(texte);
    unsigned valeur = 0;
    auto [reste, erreur] = std::from_chars(debut, fin, valeur, base);
    if (debut == fin || erreur != std::errc() || reste != fin || valeur == 0 || valeur > 0xFFFE)
        return false;
    *port = static_cast<int>(valeur);
    return true;
}

bool LireNombre(const char* texte, long min, long max, long* valeur)
{
    const char* fin = texte + strlen(texte);
    long v = 0;
    auto [reste, erreur] = std::from_chars(texte, fin, v, 10);
    if (texte == fin || erreur != std::errc() || reste != fin || v < min || v > max)
        return false;
    *valeur = v;
    return true;
}

bool PortPermis(int base, bool eleve, bool root, const int* noyau, int nombre)
{
    if (!eleve || root || base == 0x378 || base == 0x278 || base == 0x3BC)
        return true;
    for (int i = 0; i < nombre; i++)
        if (noyau[i] == base)
            return true;
    return false;
}

bool LireFormat(const char* texte, Format* format)
{
    static const struct { const char* nom; Format format; } formats[] = {
        {"listing", Format::Listage}, {"hex", Format::Hexa}, {"json", Format::Json}};
    for (const auto& f : formats)
        if (!strcmp(texte, f.nom)) {
            *format = f.format;
            return true;
        }
    return false;
}

// Under raised privileges, the bases that --port may take beyond the usual three.
static bool PortPermisIci(int base)
{
    int noyau[PORTS_NOYAU], nombre = 0;
    bool eleve = getauxval(AT_SECURE) != 0;
    if (eleve)
        while (nombre < PORTS_NOYAU && (noyau[nombre] = BaseDuNoyau(nombre)) > 0)
            nombre++;
    return PortPermis(base, eleve, getuid() == 0, noyau, nombre);
}

// The problem on one line, then the usage.
static int ErreurUsage(const char* debut, const char* mot = "", const char* suite = "")
{
    fprintf(stderr, "eurochip : %s%s%s\n%s", debut, mot, suite, usage);
    return 2;
}

int LireOptions(int argc, char* argv[], int* port, int* lectures)
{
    static const option longues[] = {
        {"device", required_argument, nullptr, 'd'},
        {"port", required_argument, nullptr, 'p'},
        {"reads", required_argument, nullptr, 'n'},
        {"delay", required_argument, nullptr, 'D'},
        {"wait", required_argument, nullptr, 'w'},
        {"format", required_argument, nullptr, 'f'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {},
    };
    choix = Choix{};
    bool aide = false, version = false, peripherique = false, direct = false;
    long nombre;
    opterr = 0; // our own messages, in French
    int option;
    while ((option = getopt_long(argc, argv, ":hVv", longues, nullptr)) != -1) {
        switch (option) {
        case 'd':
            if (!*optarg)
                return ErreurUsage("chemin de périphérique vide");
            choix.peripherique = optarg;
            peripherique = true;
            break;
        case 'p':
            if (!LireAdresse(optarg, port))
                return ErreurUsage("adresse de port invalide : « ", optarg,
                                   " » (de 0x1 à 0xfffe, en hexadécimal avec 0x ou en décimal)");
            if (*port % 4)
                return ErreurUsage("adresse de port invalide : « ", optarg,
                                   " » (la base d'un port parallèle est un multiple de 4)");
            direct = true;
            break;
        case 'n':
            if (!LireNombre(optarg, 1, LECTURES_MAX, &nombre))
                return ErreurUsage("nombre de lectures invalide : « ", optarg, " » (de 1 à 16)");
            *lectures = choix.lectures = static_cast<int>(nombre);
            break;
        case 'f':
            if (!LireFormat(optarg, &choix.format))
                return ErreurUsage("format invalide : « ", optarg, " » (listing, hex ou json)");
            break;
        case 'D':
            if (!LireNombre(optarg, 0, 100000, &choix.delai))
                return ErreurUsage("délai invalide : « ", optarg, " » (de 0 à 100000 microsecondes)");
            break;
        case 'w':
            if (!LireNombre(optarg, 0, 3600, &nombre))
                return ErreurUsage("attente invalide : « ", optarg, " » (de 0 à 3600 secondes)");
            choix.attente = static_cast<int>(nombre);
            break;
        case 'v':
            choix.bavard = true;
            break;
        case 'h':
            aide = true;
            break;
        case 'V':
            version = true;
            break;
        case ':': // only long options take a value: the option is the last word read
            return ErreurUsage("l'option ", argv[optind - 1], " demande une valeur");
        default:
            // A long option is the last word read: unknown (optopt 0), or given a value it does
            // not take; an unknown letter is optopt.
            if (!optopt)
                return ErreurUsage("option inconnue : ", argv[optind - 1]);
            if (strchr("hVv", optopt))
                return ErreurUsage("option invalide : ", argv[optind - 1]);
            char lettre[] = {'-', static_cast<char>(optopt), '\0'};
            return ErreurUsage("option inconnue : ", lettre);
        }
    }
    if (optind < argc)
        return ErreurUsage("argument en trop : ", argv[optind]);
    if (peripherique && direct)
        return ErreurUsage("--device et --port s'excluent");
    if (direct && !PortPermisIci(*port)) {
        char adresse[16];
        snprintf(adresse, sizeof adresse, "0x%x", *port);
        return ErreurUsage("--port ", adresse,
                           " refusé : lancé avec des privilèges, eurochip ne va qu'aux ports parallèles "
                           "connus (0x378, 0x278, 0x3bc et ceux que le noyau a trouvés)");
    }
    if (aide) {
        fputs(usage, stdout);
        return 0;
    }
    if (version) {
        fputs("eurochip " EUROCHIP_VERSION "\n", stdout);
        return 0;
    }
    choix.moyen = peripherique ? Moyen::Peripherique : direct ? Moyen::Direct : Moyen::Defaut;
    return -1;
}
