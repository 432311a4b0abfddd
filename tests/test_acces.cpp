// Port access on Linux without touching a port: the refusal messages, and the privileges
// given up once access is granted.
#include "linux/privileges.h"
#include "linux/refus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Refus {
    const char* nom;
    int erreur;
    bool privilegie;
    std::vector<const char*> contient;
};

void PrintTo(const Refus& r, std::ostream* os) { *os << r.nom; }

class MessageDeRefus : public testing::TestWithParam<Refus> {};

TEST_P(MessageDeRefus, NommeLePortLaRaisonEtQuoiFaire)
{
    char message[512];
    MessageRefus(message, sizeof message, 0x378, GetParam().erreur, GetParam().privilegie);
    std::string m = message;
    EXPECT_EQ(m.rfind("eurochip : ", 0), 0u) << m;
    EXPECT_EQ(m.back(), '\n');
    EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 1) << "one line";
    EXPECT_NE(m.find("0x378"), std::string::npos) << m;
    EXPECT_NE(m.find(strerror(GetParam().erreur)), std::string::npos) << m;
    for (const char* mot : GetParam().contient)
        EXPECT_NE(m.find(mot), std::string::npos) << mot << " missing from: " << m;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, MessageDeRefus,
    testing::Values(Refus{"sans_privilege", EPERM, false, {"root", "CAP_SYS_RAWIO", "setcap cap_sys_rawio+ep"}},
                    Refus{"noyau_verrouille", EPERM, true, {"lockdown", "Secure Boot"}},
                    Refus{"noyau_sans_ioperm", ENOSYS, false, {"ioperm"}},
                    Refus{"autre", EINVAL, false, {"impossible"}}),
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

} // namespace
