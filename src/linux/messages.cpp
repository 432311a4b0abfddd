// The messages of the Linux program, in French like the listing's heading.
#include "plateforme.h"

#include "linux/messages.h"
#include "linux/options.h"
#include "linux/resultat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void Dire(const char* format, ...)
{
    char texte[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(texte, sizeof texte, format, arguments);
    va_end(arguments);
    fprintf(stderr, "eurochip : %s\n", texte);
}

static const char* Qui(const char* detenteur)
{
    static char texte[192];
    if (!detenteur[0])
        return "un autre programme";
    // ppdev names its users after the device's minor number, in hexadecimal.
    unsigned mineur;
    char reste;
    if (sscanf(detenteur, "ppdev%x%c", &mineur, &reste) == 1)
        snprintf(texte, sizeof texte, "« %s » (un programme passant par /dev/parport%u)", detenteur, mineur);
    else
        snprintf(texte, sizeof texte, "« %s »", detenteur);
    return texte;
}

void DireOccupe(const char* chemin, const char* detenteur, int attente)
{
    // Without a wait the refusal that follows says it all.
    if (attente)
        Dire("le port de %s est occupé par %s : attente de sa libération (au plus %d s)", chemin,
             Qui(detenteur), attente);
}

void DireReservationRatee(const char* chemin, const Essai& essai, int attente)
{
    switch (essai.etat) {
    case Reservation::Occupee:
        Dire("le port de %s est toujours occupé par %s%s : rien n'a été touché ; relancez eurochip "
             "quand il sera libre (ou attendez plus longtemps avec --wait)",
             chemin, Qui(essai.detenteur), attente ? " au bout de l'attente" : "");
        break;
    case Reservation::Exclusive:
        Dire("le port de %s est tenu en exclusivité par un autre programme%s%s : rien n'a été "
             "touché ; relancez eurochip quand ce programme l'aura rendu",
             chemin, essai.detenteur[0] ? " : " : "", essai.detenteur[0] ? Qui(essai.detenteur) : "");
        break;
    case Reservation::Echeance:
        Dire("la réservation du port par %s n'a pas abouti dans l'attente (%d s) : un autre programme "
             "le tient ; rien n'a été touché ; relancez eurochip quand il sera libre",
             chemin, attente);
        break;
    default:
        Dire("réservation du port par %s impossible (%s) : rien n'a été touché", chemin, strerror(essai.erreur));
        break;
    }
}

void DireDirectOccupe(int base, int numero, const char* detenteur, int attente, bool fin)
{
    char qui[320];
    if (numero >= 0)
        snprintf(qui, sizeof qui, "le port 0x%x est celui de parport%d, occupé par %s", base, numero, Qui(detenteur));
    else
        snprintf(qui, sizeof qui, "le port 0x%x est déjà lu par un autre eurochip (verrou tenu)", base);
    if (fin)
        Dire("%s%s : rien n'a été touché ; relancez eurochip quand il sera libre", qui,
             attente ? ", toujours au bout de l'attente" : "");
    else if (attente)
        Dire("%s : attente de sa libération (au plus %d s)", qui, attente);
}

// What is left of the listing after a read-out cut short.
static const char* Listage(bool incomplet)
{
    return incomplet ? "listage ci-dessus incomplet, à jeter" : "pas de listage";
}

void DireAccesEchoue(const char* requete, const char* chemin, int erreur, bool incomplet)
{
    Dire("la requête %s sur %s a échoué (%s) : lecture abandonnée, carte mise hors tension, %s",
         requete, chemin, strerror(erreur), Listage(incomplet));
}

void DireInterruption(int sig, bool incomplet)
{
    Dire("lecture interrompue par SIG%s : la carte a été mise hors tension et le port rendu avant "
         "l'arrêt ; %s, relancez eurochip",
         sigabbrev_np(sig), Listage(incomplet));
}

void DireRelectureFausse(int base, const char* chemin, unsigned char ecrit, unsigned char lu, bool incomplet)
{
    char par[96] = "";
    if (chemin)
        snprintf(par, sizeof par, " (par %s)", chemin);
    Dire("le registre de données du port 0x%x%s a relu 0x%02x au lieu de 0x%02x écrit : rien ne "
         "répond à cette adresse, ou le port est réglé en EPP ou ECP dans le setup du BIOS au lieu "
         "de SPP (normal, compatible) ; carte mise hors tension, %s",
         base, par, lu, ecrit, Listage(incomplet));
}

void DireMoyen(int base, const char* chemin, int numero)
{
    if (!choix.bavard)
        return;
    if (!chemin)
        Dire("accès direct aux ports 0x%x et 0x%x", base, base + 1);
    else if (numero >= 0)
        Dire("par %s (parport%d), port réservé", chemin, numero);
    else
        Dire("par %s, port réservé", chemin);
}

void DireRepli(const char* chemin, int erreur, int base)
{
    if (choix.bavard)
        Dire("%s n'est pas utilisable (%s) : repli sur l'accès direct au port 0x%x", chemin,
             strerror(erreur), base);
}

void DireRelectures(int nombre)
{
    if (choix.bavard)
        Dire("%d relectures du registre de données, toutes égales à l'octet écrit", nombre);
}

// Where bit n stands in the listing: its line counted from the listing's first (two empty
// lines and the heading come before the four of data), its column in characters from 1.
static void Position(int n, int* ligne, int* colonne)
{
    int i = n % 32;
    *ligne = 4 + n / 32;
    *colonne = 3 + i + i / 4 + i / 8;
}

void DireCarteMuette(char chiffre)
{
    if (chiffre == '1')
        Dire("les 128 bits lus valent 1 : la sortie de la carte n'est jamais descendue ; pas de carte "
             "dans le lecteur, ou l'adaptateur est débranché ou sans alimentation");
    else
        Dire("les 128 bits lus valent 0 : la sortie de la carte n'est jamais montée ; la carte ne "
             "fait pas contact, ou l'alimentation de l'adaptateur manque, ou ce n'est pas le bon port");
}

void DireLecture(int lecture, int lectures, const char* chiffres)
{
    NoterLecture(chiffres);
    if (choix.bavard)
        Dire("lecture %d sur %d : %.128s", lecture + 1, lectures, chiffres);
}

void DireBitInstable(int n, int uns, int lectures)
{
    int ligne, colonne;
    Position(n, &ligne, &colonne);
    Dire("bit %d instable (ligne %d, colonne %d du listage) : %d lecture%s sur %d à 1 ; mauvais "
         "contact ?",
         n + 1, ligne, colonne, uns, uns > 1 ? "s" : "", lectures);
}
