// Port access on Linux without touching a port: the refusal messages, and the privileges
// given up once access is granted.
#include "linux/privileges.h"
#include "linux/refus.h"
#include "linux/verrou.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/capability.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct CasDeRefus {
    const char* nom;
    Refus refus;
    int lignes;
    std::vector<const char*> contient;
    std::vector<const char*> absent = {};
};

void PrintTo(const CasDeRefus& c, std::ostream* os) { *os << c.nom; }

Refus Peripherique(const char* chemin, int erreur)
{
    Refus r;
    r.peripherique = chemin;
    r.erreurPeripherique = erreur;
    return r;
}

Refus Direct(int port, int erreur, bool privilegie, Refus r = {})
{
    r.port = port;
    r.erreurDirecte = erreur;
    r.privilegie = privilegie;
    return r;
}

class MessageDeRefus : public testing::TestWithParam<CasDeRefus> {};

TEST_P(MessageDeRefus, NommeCeQuiAEteEssayeLaRaisonEtQuoiFaire)
{
    const Refus& r = GetParam().refus;
    char message[1024];
    MessageRefus(message, sizeof message, r);
    std::string m = message;
    EXPECT_EQ(m.rfind("eurochip : ", 0), 0u) << m;
    EXPECT_EQ(m.back(), '\n');
    EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), GetParam().lignes) << m;
    if (r.peripherique) {
        EXPECT_NE(m.find(r.peripherique), std::string::npos) << m;
        EXPECT_NE(m.find(strerror(r.erreurPeripherique)), std::string::npos) << m;
    }
    if (r.port) {
        char port[16];
        snprintf(port, sizeof port, "0x%x", r.port);
        EXPECT_NE(m.find(port), std::string::npos) << m;
        EXPECT_NE(m.find(strerror(r.erreurDirecte)), std::string::npos) << m;
    }
    for (const char* mot : GetParam().contient)
        EXPECT_NE(m.find(mot), std::string::npos) << mot << " missing from: " << m;
    for (const char* mot : GetParam().absent)
        EXPECT_EQ(m.find(mot), std::string::npos) << mot << " found in: " << m;
}

const char* const kGroupe = "ajoutez-vous au groupe lp (sudo adduser $USER lp) puis reconnectez-vous";
const char* const kPilotes = "chargez les pilotes du port parallèle (sudo modprobe parport_pc ppdev)";
// The device and its group first; the capability only where there is no ppdev, on this very file.
const char* const kPrivilege = "passez plutôt par le périphérique du port (/dev/parport0, membre du groupe lp) ; "
                               "sur une machine sans ppdev seulement, lancez eurochip en root ou donnez-lui la "
                               "capacité CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep ";
const char* const kSecureBoot = "désactivez Secure Boot";

INSTANTIATE_TEST_SUITE_P(
    Causes, MessageDeRefus,
    testing::Values(
        // --port: direct access alone.
        CasDeRefus{"port_sans_privilege", Direct(0x278, EPERM, false), 1,
                   {"accès au port 0x278 refusé", kPrivilege}},
        CasDeRefus{"port_noyau_verrouille", Direct(0xd010, EPERM, true), 1,
                   {"lockdown", "Secure Boot", "sans --port", "/dev/parport0", "--device"}, {kSecureBoot}},
        CasDeRefus{"port_noyau_sans_ioperm", Direct(0x378, ENOSYS, false), 1, {"ioperm"}},
        CasDeRefus{"port_autre", Direct(0x378, EINVAL, false), 1, {"impossible"}},
        // --device: the device alone.
        CasDeRefus{"device_sans_droit", Peripherique("/dev/parport1", EACCES), 1,
                   {"ouverture de /dev/parport1 refusée", kGroupe}, {kPilotes}},
        CasDeRefus{"device_absent", Peripherique("/dev/parport1", ENOENT), 1,
                   {"ouverture de /dev/parport1 impossible", kPilotes}, {kGroupe}},
        CasDeRefus{"device_sans_port_derriere", Peripherique("/dev/parport0", ENXIO), 1,
                   {"ouverture de /dev/parport0 impossible", kPilotes}},
        CasDeRefus{"device_autre_chose", Peripherique("/tmp/fichier", EISDIR), 1,
                   {"ouverture de /tmp/fichier impossible"}, {kGroupe, kPilotes}},
        // Neither: both reasons, each with its remedy, under one heading.
        CasDeRefus{"ni_l_un_ni_l_autre", Direct(0x378, EPERM, false, Peripherique("/dev/parport0", EACCES)), 3,
                   {"ni par /dev/parport0 ni en accès direct", kGroupe, "accès au port 0x378 refusé", kPrivilege}},
        CasDeRefus{"sans_pilotes_noyau_verrouille",
                   Direct(0x378, EPERM, true, Peripherique("/dev/parport0", ENOENT)), 3,
                   {kPilotes, "lockdown", kSecureBoot}}),
    [](const auto& info) { return std::string(info.param.nom); });

// Runs f in a child process and gives its exit status: the identity changes stay there.
int DansUnEnfant(bool (*f)())
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(f() ? 0 : 1);
    int statut;
    waitpid(pid, &statut, 0);
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

bool PlusAucunPrivilege()
{
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    getresuid(&ru, &eu, &su);
    getresgid(&rg, &eg, &sg);
    cap_t caps = cap_get_proc();
    cap_t aucune = cap_init();
    bool vide = cap_compare(caps, aucune) == 0;
    cap_free(caps);
    cap_free(aucune);
    return ru == 65534 && eu == 65534 && su == 65534 && rg == 65534 && eg == 65534 && sg == 65534 && vide &&
           !PossedeAccesPorts();
}

TEST(Privileges, SetuidRootRevientALUtilisateurReel)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play a setuid-root start";
    EXPECT_EQ(DansUnEnfant([] {
                  // As after exec of a setuid-root file by user 65534.
                  if (setresgid(65534, 0, 0) || setresuid(65534, 0, 0) || !PossedeAccesPorts())
                      return false;
                  return AbandonnerPrivileges() && PlusAucunPrivilege();
              }),
              0);
}

TEST(Privileges, CapacitesDeFichierAbandonnees)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play a start with file capabilities";
    EXPECT_EQ(DansUnEnfant([] {
                  // As after exec of a cap_sys_rawio+ep file by user 65534.
                  prctl(PR_SET_KEEPCAPS, 1);
                  if (setresgid(65534, 65534, 65534) || setresuid(65534, 65534, 65534))
                      return false;
                  cap_t caps = cap_init();
                  cap_value_t rawio = CAP_SYS_RAWIO;
                  cap_set_flag(caps, CAP_PERMITTED, 1, &rawio, CAP_SET);
                  cap_set_flag(caps, CAP_EFFECTIVE, 1, &rawio, CAP_SET);
                  bool pret = cap_set_proc(caps) == 0 && PossedeAccesPorts();
                  cap_free(caps);
                  return pret && AbandonnerPrivileges() && PlusAucunPrivilege();
              }),
              0);
}

// Two direct read-outs of one base exclude each other, another base is free, and the lock
// goes with its holder; a link planted in place of the file is not followed.
TEST(Verrou, UnSeulEurochipParBase)
{
    const int base = 0xe0f0 + (getpid() % 64) * 4; // a base of this test's own
    char chemin[64];
    snprintf(chemin, sizeof chemin, "/run/lock/eurochip-0x%x.lock", base);
    unlink(chemin);
    int premier = Verrouiller(base);
    ASSERT_GE(premier, 0) << strerror(errno);
    struct stat st;
    ASSERT_EQ(stat(chemin, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(Verrouiller(base), VERROU_TENU);
    int autre = Verrouiller(base + 4);
    EXPECT_GE(autre, 0);
    close(premier);
    int second = Verrouiller(base);
    EXPECT_GE(second, 0);
    close(second);
    close(autre);
    unlink(chemin);
    char lien[64];
    snprintf(lien, sizeof lien, "/run/lock/eurochip-0x%x.lock", base + 4);
    unlink(lien);
    ASSERT_EQ(symlink("/tmp/eurochip-test-cible", lien), 0);
    errno = 0;
    EXPECT_EQ(Verrouiller(base + 4), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_NE(access("/tmp/eurochip-test-cible", F_OK), 0) << "the link was followed";
    unlink(lien);
}

} // namespace
