// The command line: which means of access, which device or port. Nothing is touched before it
// has been read in full, so that a misspelt option never starts a read-out.
#include "plateforme.h"

#include "linux/options.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <getopt.h>

Choix choix;

static const char usage[] =
    "Usage : eurochip [--device CHEMIN | --port ADRESSE]\n"
    "        eurochip --help | --version\n"
    "Lit les 128 bits d'une télécarte Eurochip sur le port parallèle.\n"
    "Sans option : par /dev/parport0, ou à défaut par l'accès direct au port 0x378.\n"
    "  --device CHEMIN   par ce périphérique ppdev seulement (par exemple /dev/parport1)\n"
    "  --port ADRESSE    par l'accès direct aux ports ADRESSE et ADRESSE + 1 seulement\n"
    "                    (hexadécimal 0x278, 0xd010 ou décimal 632)\n"
    "  -h, --help        affiche cette aide\n"
    "  -V, --version     affiche la version\n";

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

// The problem on one line, then the usage.
static int ErreurUsage(const char* debut, const char* mot = "", const char* suite = "")
{
    fprintf(stderr, "eurochip : %s%s%s\n%s", debut, mot, suite, usage);
    return 2;
}

int LireOptions(int argc, char* argv[], int* port)
{
    static const option longues[] = {
        {"device", required_argument, nullptr, 'd'},
        {"port", required_argument, nullptr, 'p'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {},
    };
    bool aide = false, version = false, peripherique = false, direct = false;
    opterr = 0; // our own messages, in French
    int option;
    while ((option = getopt_long(argc, argv, ":hV", longues, nullptr)) != -1) {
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
            direct = true;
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
            if (strchr("hV", optopt))
                return ErreurUsage("option invalide : ", argv[optind - 1]);
            char lettre[] = {'-', static_cast<char>(optopt), '\0'};
            return ErreurUsage("option inconnue : ", lettre);
        }
    }
    if (optind < argc)
        return ErreurUsage("argument en trop : ", argv[optind]);
    if (peripherique && direct)
        return ErreurUsage("--device et --port s'excluent");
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
