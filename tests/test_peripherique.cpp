// The device's claim against a kernel played by a wrapped ioctl (the test is linked with
// --wrap=ioctl): a claim that blocks is cut short and tried again until the wait runs out, a
// holder that lets go during the wait hands the port over, an exclusive holder is named as
// such. The "device" is a file of the test's own; no port is touched.
#include "linux/echeance.h"
#include "linux/peripherique.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

enum class Noyau { Libre, Tenu, RenduApres, Exclusif };
Noyau noyau = Noyau::Libre;
long long rendu;  // Noyau::RenduApres: when the holder lets go
int reservations; // PPCLAIM requests seen

} // namespace

// The kernel's PPCLAIM sleeps, interruptibly, until the port is free.
extern "C" int __wrap_ioctl(int, unsigned long requete, ...)
{
    if (requete != PPCLAIM)
        return 0;
    reservations++;
    if (noyau == Noyau::Exclusif) {
        errno = ENXIO;
        return -1;
    }
    while (noyau == Noyau::Tenu || (noyau == Noyau::RenduApres && Maintenant() < rendu)) {
        timespec t = {0, 5000000};
        if (nanosleep(&t, nullptr) != 0) {
            errno = EINTR;
            return -1;
        }
    }
    return 0;
}

namespace {

struct Reponse {
    int fd;
    Essai essai;
    double duree;
    std::string erreurs;
};

Reponse Reserver(int attente)
{
    char dossier[] = "/tmp/eurochip-test-XXXXXX";
    EXPECT_NE(mkdtemp(dossier), nullptr);
    std::string chemin = std::string(dossier) + "/parport7";
    close(open(chemin.c_str(), O_CREAT | O_WRONLY, 0600));
    reservations = 0;
    Reponse r;
    testing::internal::CaptureStderr();
    long long debut = Maintenant();
    r.fd = ReserverPeripherique(chemin.c_str(), attente, &r.essai);
    r.duree = (Maintenant() - debut) / 1e6;
    r.erreurs = testing::internal::GetCapturedStderr();
    if (r.fd >= 0)
        close(r.fd);
    unlink(chemin.c_str());
    rmdir(dossier);
    return r;
}

TEST(Reservation, LibreAussitot)
{
    noyau = Noyau::Libre;
    Reponse r = Reserver(10);
    EXPECT_GE(r.fd, 0);
    EXPECT_EQ(reservations, 1);
    EXPECT_LT(r.duree, 0.1);
    EXPECT_EQ(r.erreurs, "");
}

// Never blocked past the wait, and never for long in one request: the holder's own requests
// wait on the kernel's lock meanwhile.
TEST(Reservation, TenuJusquAuBoutDeLAttente)
{
    noyau = Noyau::Tenu;
    Reponse r = Reserver(1);
    EXPECT_LT(r.fd, 0);
    EXPECT_EQ(r.essai.etat, Reservation::Echeance);
    EXPECT_GE(r.duree, 0.95);
    EXPECT_LT(r.duree, 1.5);
    EXPECT_GE(reservations, 4) << "each claim cut short at 0.2 s";
    // Said once, at the first claim cut short; the kernel's file shows nobody for this "device".
    EXPECT_EQ(r.erreurs.rfind("eurochip : le port de /tmp/eurochip-test-", 0), 0u) << r.erreurs;
    EXPECT_NE(r.erreurs.find("/parport7 est occupé par un autre programme : attente de sa libération (au plus 1 s)\n"),
              std::string::npos)
        << r.erreurs;
    EXPECT_EQ(std::count(r.erreurs.begin(), r.erreurs.end(), '\n'), 1);
}

TEST(Reservation, SansAttenteUneSeuleReservationBreve)
{
    noyau = Noyau::Tenu;
    Reponse r = Reserver(0);
    EXPECT_EQ(r.essai.etat, Reservation::Echeance);
    EXPECT_LT(r.duree, 0.1);
    EXPECT_EQ(r.erreurs, "");
}

TEST(Reservation, RenduPendantLAttente)
{
    noyau = Noyau::RenduApres;
    rendu = Maintenant() + 500000;
    Reponse r = Reserver(10);
    EXPECT_GE(r.fd, 0);
    EXPECT_GE(r.duree, 0.5);
    EXPECT_LT(r.duree, 1.0);
    EXPECT_GE(reservations, 3);
}

TEST(Reservation, ExclusifSansAttente)
{
    noyau = Noyau::Exclusif;
    Reponse r = Reserver(10);
    EXPECT_LT(r.fd, 0);
    EXPECT_EQ(r.essai.etat, Reservation::Exclusive);
    EXPECT_EQ(r.essai.erreur, ENXIO);
    EXPECT_EQ(reservations, 1);
    EXPECT_LT(r.duree, 0.1);
}

TEST(Reservation, OuvertureRatee)
{
    Essai essai;
    EXPECT_LT(ReserverPeripherique("/nonexistent/parport0", 10, &essai), 0);
    EXPECT_EQ(essai.etat, Reservation::Ouverture);
    EXPECT_EQ(essai.erreur, ENOENT);
}

} // namespace
