#include "port_factice.h"

#include "plateforme.h"

#include <csignal>
#include <unistd.h>

namespace factice {

Reglage reglage;
std::vector<Evenement> journal;
unsigned char donnees;
int acces;

void Reinitialiser()
{
    reglage = Reglage{};
    journal.clear();
    donnees = 0;
    acces = 0;
    PortLPT = 0;
}

void Noter(Evenement e)
{
    journal.push_back(e);
    if (reglage.fdJournal >= 0 && write(reglage.fdJournal, &e, sizeof e) != sizeof e)
        _exit(99);
}

static int statuts;

static void Acces(Evenement e)
{
    if (reglage.temoin)
        reglage.temoin();
    Noter(e);
    if (++acces == reglage.signalApres && reglage.signal)
        raise(reglage.signal);
}

} // namespace factice

using namespace factice;

bool OuvrirPort(int)
{
    statuts = 0;
    return !reglage.refuser;
}

void EcrirePort(int port, unsigned char valeur)
{
    if (port == 0x378)
        donnees = valeur;
    Acces({Genre::Ecriture, port, valeur});
}

unsigned char LirePort(int port)
{
    unsigned char valeur = 0xFF; // nothing answers at other ports
    Genre genre = Genre::Statut;
    if (port == 0x378) {
        valeur = donnees;
        genre = Genre::Relecture;
    } else if (port == 0x379) {
        // A high line shows as a clear bit 7, as on a PC's BUSY input.
        bool haute = reglage.carte[statuts++ % reglage.carte.size()] == '1';
        valeur = (haute ? 0x00 : 0x80) | (reglage.autresBits & 0x7F);
    }
    Acces({genre, port, valeur});
    return valeur;
}
