#include "port_factice.h"

#include "plateforme.h"

#include <csignal>
#include <getopt.h>
#include <unistd.h>

namespace factice {

Reglage reglage;
std::vector<Evenement> journal;
unsigned char donnees;
int base;
int acces;

void Reinitialiser()
{
    reglage = Reglage{};
    journal.clear();
    donnees = 0;
    base = 0x378;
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

int LancerEurochip(std::vector<std::string> arguments)
{
    // Kept until the next run, as a process keeps its argv: the choice points into it.
    static std::vector<std::string> mots;
    static std::vector<char*> argv;
    mots = std::move(arguments);
    mots.insert(mots.begin(), "eurochip");
    argv.clear();
    for (std::string& m : mots)
        argv.push_back(m.data());
    argv.push_back(nullptr);
    optind = 0; // getopt starts again from the first word
    try {
        return eurochip_main(static_cast<int>(mots.size()), argv.data());
    } catch (const Fin& fin) {
        return fin.statut;
    }
}

bool OuvrirPort(int port)
{
    Noter({Genre::Ouverture, port, 0});
    statuts = 0;
    base = port;
    return !reglage.refuser;
}

void FermerPort()
{
    Noter({Genre::Fermeture, 0, 0});
}

void EcrireOctet(int port, unsigned char valeur)
{
    if (port == base)
        donnees = valeur;
    Acces({Genre::Ecriture, port, valeur});
}

unsigned char LireOctet(int port)
{
    unsigned char valeur = 0xFF; // nothing answers at other ports
    Genre genre = Genre::Statut;
    if (port == base) {
        valeur = reglage.relecture ? reglage.relecture(donnees, acces) : donnees;
        genre = Genre::Relecture;
    } else if (port == base + 1) {
        // A high line shows as a clear bit 7, as on a PC's BUSY input.
        bool haute = reglage.carte[statuts++ % reglage.carte.size()] == '1';
        valeur = (haute ? 0x00 : 0x80) | (reglage.autresBits & 0x7F);
    }
    Acces({genre, port, valeur});
    return valeur;
}

void RelectureFausse(int port, unsigned char ecrit, unsigned char lu)
{
    Noter({Genre::RelectureFausse, ecrit, lu});
    EcrireOctet(port, 0x00);
    throw Fin{3};
}

void CouperCarte()
{
    EcrireOctet(base, 0x00);
}

void SuspendreLecture(int)
{
    CouperCarte();
}
