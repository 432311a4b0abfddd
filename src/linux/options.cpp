// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: which means of access, which device or port. Nothing is touched before it
// has been read in full, so that a misspelt option never starts a read-out.
#include "plateforme.h"

#include "linux/langue.h"
#include "linux/noyau.h"
#include "linux/options.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <sys/auxv.h>
#include <unistd.h>

Choix choix;

static const char texteAide[] = N_(
    "Usage: eurochip [--device PATH | --port ADDR] [--reads N] [--delay US] [--wait S] [-v]\n"
    "       eurochip --help | --version\n"
    "Reads the 128 bits of a Eurochip telephone chip card on the parallel port.\n"
    "Without an option: through /dev/parport0, or failing that (no device, or access refused) by\n"
    "direct access to port 0x378.\n"
    "  --device PATH     through this ppdev device only (for example /dev/parport1)\n"
    "  --port ADDR       by direct access to ports ADDR and ADDR + 1 only\n"
    "                    (a multiple of 4: hexadecimal 0x278, 0xd010 or decimal 632)\n"
    "  --reads N         reads the card N times (1 to 16, 1 by default) and names the bits\n"
    "                    that differ from one read to another; the listing gives the majority\n"
    "  --delay US        at least US microseconds between two writes of the port\n"
    "                    (0 to 100000, 0 by default)\n"
    "  --wait S          waits at most S seconds for a busy port (0 to 3600, 10 by default)\n"
    "  --format FORMAT   listing (the listing, by default), hex (32 digits) or json\n"
    "  -v, --verbose     says by which means the port is had and what each read gave\n"
    "  -h, --help        shows this help\n"
    "  -V, --version     shows the version\n"
    "Exit status:\n"
    "  0  the card was read and listed\n"
    "  1  the port could not be had or failed, or the listing could not be written\n"
    "  2  usage error (nothing was touched)\n"
    "  3  no card answered (all bits alike) or nothing answers at this address\n"
    "  4  the reads do not agree (bad contact)\n");

static const char texteVersion[] =
    "eurochip " EUROCHIP_VERSION "\n"
    "Copyright (C) 2026 The eurochip developers\n"
    "License GPL-2.0-or-later <https://gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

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

// The problem on one line, then where the help is.
static int ErreurUsage(const char* format, ...) __attribute__((format(printf, 1, 2)));
static int ErreurUsage(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char* texte = nullptr;
    int n = vasprintf(&texte, format, arguments);
    va_end(arguments);
    fprintf(stderr, _("eurochip: %s\nTry 'eurochip --help' for more information.\n"), n < 0 ? format : texte);
    free(texte);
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
    ChoisirLangue();
    choix = Choix{};
    bool aide = false, version = false, peripherique = false, direct = false;
    long nombre;
    opterr = 0; // our own messages, one line each
    int option;
    while ((option = getopt_long(argc, argv, ":hVv", longues, nullptr)) != -1) {
        switch (option) {
        case 'd':
            if (!*optarg)
                return ErreurUsage("%s", _("empty device path"));
            choix.peripherique = optarg;
            peripherique = true;
            break;
        case 'p':
            if (!LireAdresse(optarg, port))
                return ErreurUsage(_("invalid port address: '%s' (from 0x1 to 0xfffe, in hexadecimal with 0x "
                                     "or in decimal)"),
                                   optarg);
            if (*port % 4)
                return ErreurUsage(_("invalid port address: '%s' (a parallel port's base is a multiple of 4)"), optarg);
            direct = true;
            break;
        case 'n':
            if (!LireNombre(optarg, 1, LECTURES_MAX, &nombre))
                return ErreurUsage(_("invalid number of reads: '%s' (from 1 to 16)"), optarg);
            *lectures = choix.lectures = static_cast<int>(nombre);
            break;
        case 'f':
            if (!LireFormat(optarg, &choix.format))
                return ErreurUsage(_("invalid format: '%s' (listing, hex or json)"), optarg);
            break;
        case 'D':
            if (!LireNombre(optarg, 0, 100000, &choix.delai))
                return ErreurUsage(_("invalid delay: '%s' (from 0 to 100000 microseconds)"), optarg);
            break;
        case 'w':
            if (!LireNombre(optarg, 0, 3600, &nombre))
                return ErreurUsage(_("invalid wait: '%s' (from 0 to 3600 seconds)"), optarg);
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
            return ErreurUsage(_("option %s needs a value"), argv[optind - 1]);
        default:
            // A long option is the last word read: unknown (optopt 0), or given a value it does
            // not take; an unknown letter is optopt.
            if (!optopt)
                return ErreurUsage(_("unknown option: %s"), argv[optind - 1]);
            if (strchr("hVv", optopt))
                return ErreurUsage(_("invalid option: %s"), argv[optind - 1]);
            return ErreurUsage(_("unknown option: -%c"), optopt);
        }
    }
    if (optind < argc)
        return ErreurUsage(_("extra argument: %s"), argv[optind]);
    if (peripherique && direct)
        return ErreurUsage("%s", _("--device and --port exclude each other"));
    if (direct && !PortPermisIci(*port))
        return ErreurUsage(_("--port 0x%x refused: run with privileges, eurochip goes only to the known "
                             "parallel ports (0x378, 0x278, 0x3bc and those the kernel found)"),
                           *port);
    if (aide) {
        fputs(_(texteAide), stdout);
        return 0;
    }
    if (version) {
        fputs(texteVersion, stdout);
        return 0;
    }
    choix.moyen = peripherique ? Moyen::Peripherique : direct ? Moyen::Direct : Moyen::Defaut;
    return -1;
}
