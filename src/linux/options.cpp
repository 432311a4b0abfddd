// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: which means of access, which device or port. Nothing is touched before it
// has been read in full, so that a misspelt option never starts a read-out.
#include "plateforme.h"

#include "linux/acces/direct.h"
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
#include <string>
#include <unistd.h>

// Turns the command line into the global choix plus the port and read count handed back through
// pointers, or into an exit status when the run ends there. LireOptions walks the words with
// getopt_long, passes values to small parsers that refuse anything out of range, and judges
// combinations only after the last word. Refusals go through ErreurUsage, whose 2 is returned
// straight up. choix keeps pointers into argv rather than copies, so argv must outlive it, and its
// content is complete only once LireOptions has returned -1.
Choix choix;

// The help in pieces: what speaks of --port is left out where there is no direct access.
static const char* const aideDebut[] = {
    N_("Usage: eurochip [--device PATH | --gpio CHIP[:LINES]] [--reads N] [--delay US]\n"
       "                [--wait S] [--format FORMAT] [--compare FILE] [-v]\n"
       "       eurochip -l | --list-ports\n"
       "       eurochip -h | --help | -V | --version\n"
       "Reads the 128 bits of a Eurochip telephone chip card on the parallel port, or on\n"
       "the GPIO lines of a board.\n"
       "Without an option: through /dev/parport0.\n"
       "  --device PATH     through this ppdev device only (for example /dev/parport1)\n"),
    N_("Usage: eurochip [--device PATH | --port ADDR | --gpio CHIP[:LINES]] [--reads N]\n"
       "                [--delay US] [--wait S] [--format FORMAT] [--compare FILE] [-v]\n"
       "       eurochip -l | --list-ports\n"
       "       eurochip -h | --help | -V | --version\n"
       "Reads the 128 bits of a Eurochip telephone chip card on the parallel port, or on\n"
       "the GPIO lines of a board.\n"
       "Without an option: through /dev/parport0, or failing that (no device, or access\n"
       "refused) by direct access to port 0x378.\n"
       "  --device PATH     through this ppdev device only (for example /dev/parport1)\n"
       "  --port ADDR       by direct access to ports ADDR and ADDR + 1 only: a multiple\n"
       "                    of 4 from 4 to 0xfffc, hexadecimal (0x278) or decimal (632)\n"),
};
static const char aideMilieu[] = N_(
    "  --gpio CHIP[:LINES]\n"
    "                    over four lines of a GPIO chip (its node, its name as\n"
    "                    gpiochip0, or its label); LINES: vcc=L,clk=L,rst=L,io=L,\n"
    "                    each L an offset or a line name, ~ before it if active low;\n"
    "                    by default vcc=GPIO17,clk=GPIO27,rst=GPIO22,io=GPIO23 (a\n"
    "                    Raspberry Pi's pins 11, 13, 15 and 16)\n"
    "  --reads N         reads the card N times (1 to 16; 1 by default, 3 with\n"
    "                    --compare) and names the bits that differ from one read to\n"
    "                    another; the listing gives the majority\n"
    "  --delay US        at least US microseconds between two writes of the port\n"
    "                    (0 to 100000, 0 by default)\n"
    "  --wait S          waits at most S seconds for a busy port or line (0 to 3600,\n"
    "                    10 by default)\n"
    "  --format FORMAT   listing (by default), hex (32 digits) or json\n"
    "  --compare FILE    compares the card with a read-out saved in FILE (a listing,\n"
    "                    hex or json) and names each bit that differs\n"
    "  -v, --verbose     says by which means the port is had and what each read gave\n");
static const char* const aideListe[] = {
    N_("  -l, --list-ports  lists the kernel's parallel ports, touching none; then the\n"
       "                    GPIO chips and their lines\n"),
    N_("  -l, --list-ports  lists the kernel's parallel ports, touching none, and what\n"
       "                    --port needs here; then the GPIO chips and their lines\n"),
};
static const char aideFin[] = N_(
    "  -h, --help        shows this help\n"
    "  -V, --version     shows the version\n"
    "Exit status:\n"
    "  0  the card was read and listed (the same as FILE with --compare); the ports\n"
    "     were listed\n"
    "  1  the port or the lines could not be had or failed, or the listing could not\n"
    "     be written; no parallel port or GPIO chip to list\n"
    "  2  usage error (nothing was touched)\n"
    "  3  no card answered (all bits alike) or nothing answers at this address (the\n"
    "     lines do not follow)\n"
    "  4  the reads do not agree (bad contact)\n"
    "  5  the card read is not the one saved in FILE (--compare)\n"
    "Full documentation: man eurochip\n");

// Printed as it stands, without _(), unlike the help.
static const char texteVersion[] =
    "eurochip " EUROCHIP_VERSION "\n"
    "Copyright (C) 2026 The eurochip developers\n"
    "License GPL-2.0-or-later <https://gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// *port is written only on success. "0x278" skips two characters and gives 632, while "888" is
// read in decimal from its first character.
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
    // from_chars accepts neither leading blanks nor a sign for an unsigned, and reports overflow
    // in erreur. reste must reach fin, so "888x" fails; debut == fin catches a bare "0x". 0xFFFF
    // is refused because base + 1 would leave the 16-bit port range.
    auto [reste, erreur] = std::from_chars(debut, fin, valeur, base);
    if (debut == fin || erreur != std::errc() || reste != fin || valeur == 0 || valeur > 0xFFFE)
        return false;
    *port = static_cast<int>(valeur);
    return true;
}

// *valeur keeps its former content on failure, which lets a caller pass a field holding a default.
// A minus sign is parsed here, so "-1" is turned away by min and not by the syntax; leading zeros
// are accepted, "007" giving 7.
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

// A pure decision on its arguments, with no system call. noyau is looked at only for a privileged
// run by someone other than root, so it may be left unfilled with nombre at 0 in the other cases.
bool PortPermis(int base, bool eleve, bool root, const int* noyau, int nombre)
{
    if (!eleve || root || base == 0x378 || base == 0x278 || base == 0x3BC)
        return true;
    for (int i = 0; i < nombre; i++)
        if (noyau[i] == base)
            return true;
    return false;
}

// The comparison is exact: "HEX" or "js" is refused, and *format is then left alone.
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
    // The kernel's list is read only when it can matter; otherwise nombre stays 0. The bound is
    // tested before the store, and the -1 that ends the list is written in the array but not
    // counted.
    int noyau[PORTS_NOYAU], nombre = 0;
    // The kernel sets AT_SECURE at exec when the program gains privileges, by setuid or file
    // capabilities. getuid gives the real user, so a setuid-root program started by an ordinary
    // user does not pass for root.
    bool eleve = getauxval(AT_SECURE) != 0;
    if (eleve)
        while (nombre < PORTS_NOYAU && (noyau[nombre] = BaseDuNoyau(nombre)) > 0)
            nombre++;
    return PortPermis(base, eleve, getuid() == 0, noyau, nombre);
}

int ErreurUsage(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char* texte = nullptr;
    int n = vasprintf(&texte, format, arguments);
    va_end(arguments);
    fprintf(stderr, _("eurochip: %s\n"), n < 0 ? format : texte);
    fprintf(stderr, _("Try 'eurochip --help' for more information.\n"));
    free(texte);
    return 2;
}

// What getopt_long refused (it says nothing itself: its translations are the C library's, and
// some of them end in an empty line), in GNU's words: the word mot of the command line, or the
// letter optopt (mot null: a letter within its word, which getopt has not yet left).
static int OptionRefusee(int refus, const char* mot, const option* longues)
{
    // A short option is named from optopt alone, since its word may group several letters: in
    // "-vx" only x is at fault.
    const bool longue = mot && !strncmp(mot, "--", 2);
    if (!longue)
        return refus == ':' ? ErreurUsage(_("option requires an argument -- '%c'"), optopt)
                            : ErreurUsage(_("invalid option -- '%c'"), optopt);
    // A non-zero optopt means getopt_long did recognise the long option, and that its argument is
    // what is wrong: missing for "--port" at the end of the line, unwanted for "--help=x". For an
    // unknown or ambiguous name optopt is 0 and the search finds nothing.
    for (const option* o = longues; o->name; o++)
        if (optopt && o->val == optopt)
            return refus == ':' ? ErreurUsage(_("option '--%s' requires an argument"), o->name)
                                : ErreurUsage(_("option '--%s' doesn't allow an argument"), o->name);
    // Unknown, or the prefix of several: those are named.
    const size_t longueur = strcspn(mot + 2, "=");
    // Only the part before "=" is compared. "--de=5" gives longueur 2, matches device and delay,
    // and is reported as '--de' with the possibilities '--device' '--delay'.
    std::string candidats;
    int nombre = 0;
    for (const option* o = longues; o->name; o++)
        if (!strncmp(o->name, mot + 2, longueur)) {
            candidats += std::string(nombre++ ? " '--" : "'--") + o->name + "'";
        }
    if (nombre > 1)
        return ErreurUsage(_("option '%.*s' is ambiguous; possibilities: %s"), int(longueur + 2), mot,
                           candidats.c_str());
    return ErreurUsage(_("unrecognized option '%s'"), mot);
}

int ValeurInvalide(const char* valeur, const char* option, const char* attendu)
{
    return ErreurUsage(_("invalid argument '%s' for '--%s' (%s)"), valeur, option, attendu);
}

int AnalyserOptions(int argc, char* argv[], int* port, int* lectures)
{
    static const option longues[] = {
        {"device", required_argument, nullptr, 'd'},
        {"port", required_argument, nullptr, 'p'},
        {"gpio", required_argument, nullptr, 'g'},
        {"reads", required_argument, nullptr, 'n'},
        {"delay", required_argument, nullptr, 'D'},
        {"wait", required_argument, nullptr, 'w'},
        {"format", required_argument, nullptr, 'f'},
        {"compare", required_argument, nullptr, 'c'},
        {"verbose", no_argument, nullptr, 'v'},
        {"list-ports", no_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {},
    };
    ChoisirLangue();
    choix = Choix{};
    bool aide = false, version = false, peripherique = false, direct = false, gpio = false, lues = false;
    char raisonGpio[256];
    long nombre;
    opterr = 0; // our own messages, one line each
    optind = 0;
    int option;
    for (int mot = 1; (option = getopt_long(argc, argv, ":hVvl", longues, nullptr)) != -1; mot = optind) {
        switch (option) {
        case 'd':
            if (!*optarg)
                return ValeurInvalide(optarg, "device", _("the path of a parallel port device"));
            choix.peripherique = optarg;
            peripherique = true;
            break;
        case 'p':
            if (!ACCES_DIRECT)
                return ErreurUsage("%s", _("--port: this machine's processor has no I/O ports (only x86 PCs have "
                                           "them): go through the port's device (--device PATH)"));
            if (optarg[0] == '0' && optarg[1] >= '0' && optarg[1] <= '9')
                return ValeurInvalide(optarg, "port",
                                      _("a leading 0 is neither octal nor hexadecimal here: hexadecimal takes "
                                        "0x, as in 0x378"));
            if (!LireAdresse(optarg, port) || *port % 4)
                return ValeurInvalide(optarg, "port",
                                      _("a multiple of 4 from 4 to 0xfffc, in hexadecimal with 0x or in decimal"));
            direct = true;
            break;
        case 'g':
            if (!LireGpio(optarg, choix.puce, sizeof choix.puce, &choix.cablage, raisonGpio, sizeof raisonGpio))
                return ValeurInvalide(optarg, "gpio", raisonGpio);
            gpio = true;
            break;
        case 'n':
            if (!LireNombre(optarg, 1, LECTURES_MAX, &nombre))
                return ValeurInvalide(optarg, "reads", _("from 1 to 16"));
            *lectures = choix.lectures = static_cast<int>(nombre);
            lues = true;
            break;
        case 'f':
            if (!LireFormat(optarg, &choix.format))
                return ValeurInvalide(optarg, "format", _("listing, hex or json"));
            break;
        case 'c':
            choix.comparer = optarg;
            break;
        case 'D':
            if (!LireNombre(optarg, 0, 100000, &choix.delai))
                return ValeurInvalide(optarg, "delay", _("from 0 to 100000 microseconds"));
            break;
        case 'w':
            if (!LireNombre(optarg, 0, 3600, &nombre))
                return ValeurInvalide(optarg, "wait", _("from 0 to 3600 seconds"));
            choix.attente = static_cast<int>(nombre);
            break;
        case 'v':
            choix.bavard = true;
            break;
        case 'l':
            choix.lister = true;
            break;
        case 'h':
            aide = true;
            break;
        case 'V':
            version = true;
            break;
        default:
            return OptionRefusee(option, optind > mot ? argv[optind - 1] : nullptr, longues);
        }
    }
    if (optind < argc)
        return ErreurUsage(_("extra operand '%s'"), argv[optind]);
    if (peripherique && direct)
        return ErreurUsage("%s", _("options '--device' and '--port' exclude each other"));
    if (gpio && (peripherique || direct))
        return ErreurUsage(_("options '--%s' and '--gpio' exclude each other"), peripherique ? "device" : "port");
    if (direct && !PortPermisIci(*port))
        return ErreurUsage(_("--port 0x%x refused: run with privileges, eurochip goes only to the known "
                             "parallel ports (0x378, 0x278, 0x3bc and those the kernel found)"),
                           *port);
    if (aide) {
        for (const char* morceau : {aideDebut[ACCES_DIRECT], aideMilieu, aideListe[ACCES_DIRECT], aideFin})
            fputs(_(morceau), stdout);
        return 0;
    }
    if (version) {
        fputs(texteVersion, stdout);
        return 0;
    }
    // A single read cannot tell a bad contact from another card: a comparison reads three times.
    if (choix.comparer && !lues)
        *lectures = choix.lectures = 3;
    choix.moyen = gpio ? Moyen::Gpio : peripherique ? Moyen::Peripherique : direct ? Moyen::Direct : Moyen::Defaut;
    return -1;
}
