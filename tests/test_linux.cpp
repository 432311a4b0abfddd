// The Linux output and signal layers, with the fake port, each run in a child process of its
// own: standard output there is a file, a terminal, /dev/full or a closed pipe.
#include "attendu.h"
#include "factice/port_factice.h"
#include "plateforme.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace factice;

// Every action set through sigaction, in order, as it goes to the C library (the test is
// linked with --wrap=sigaction).
static std::vector<std::pair<int, void (*)(int)>> actionsPosees;

extern "C" int __real_sigaction(int sig, const struct sigaction* action, struct sigaction* avant);

extern "C" int __wrap_sigaction(int sig, const struct sigaction* action, struct sigaction* avant)
{
    if (action)
        actionsPosees.push_back({sig, action->sa_handler});
    return __real_sigaction(sig, action, avant);
}

namespace {

enum class Sortie { Fichier, Terminal, Plein, TubeFerme };

struct Resultat {
    std::vector<Evenement> journal;
    int statut = -1; // as waitpid gives it
    std::string sortie;
    std::string erreurs;
};

std::string ToutLire(int fd)
{
    std::string s;
    char b[4096];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            s.append(b, n);
    return s;
}

int maitre = -1; // the terminal's master side, in the child

// At each port access, what has reached the terminal or the file so far.
void TemoinTerminal()
{
    unsigned char b[256];
    ssize_t n;
    while ((n = read(maitre, b, sizeof b)) > 0)
        for (ssize_t i = 0; i < n; i++)
            Noter({Genre::Recu, 0, b[i]});
}

void TemoinFichier()
{
    struct stat st;
    fstat(STDOUT_FILENO, &st);
    Noter({Genre::Taille, static_cast<int>(st.st_size), 0});
}

Resultat Executer(Sortie sortie, Reglage r = {}, const std::vector<int>& ignores = {})
{
    int journal[2], erreurs[2];
    if (pipe(journal) || pipe(erreurs))
        ADD_FAILURE() << "pipe";
    char fichier[] = "/tmp/eurochip-test-XXXXXX";
    int fdFichier = mkstemp(fichier);
    unlink(fichier);
    int esclave = -1;
    int tube[2] = {-1, -1};
    if (sortie == Sortie::Terminal) {
        if (openpty(&maitre, &esclave, nullptr, nullptr, nullptr))
            ADD_FAILURE() << "openpty";
        struct termios t;
        tcgetattr(esclave, &t);
        cfmakeraw(&t); // no line-end translation: the bytes as written
        tcsetattr(esclave, TCSANOW, &t);
    }
    if (sortie == Sortie::TubeFerme) {
        if (pipe(tube))
            ADD_FAILURE() << "pipe";
        // The reader is gone before the child exists, so no write of it can ever succeed.
        close(tube[0]);
        tube[0] = -1;
    }

    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(journal[0]);
        close(erreurs[0]);
        int fd1 = fdFichier;
        if (sortie == Sortie::Terminal) {
            fd1 = esclave;
            fcntl(maitre, F_SETFL, O_NONBLOCK);
            r.temoin = TemoinTerminal;
        } else if (sortie == Sortie::Plein) {
            fd1 = open("/dev/full", O_WRONLY);
        } else if (sortie == Sortie::TubeFerme) {
            fd1 = tube[1];
        } else {
            r.temoin = TemoinFichier;
        }
        dup2(fd1, STDOUT_FILENO);
        dup2(erreurs[1], STDERR_FILENO);
        // A normal start: the termination signals at their defaults unless the case says otherwise.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            signal(sig, SIG_DFL);
        for (int sig : ignores)
            signal(sig, SIG_IGN);
        struct rlimit pasDeCore = {0, 0};
        setrlimit(RLIMIT_CORE, &pasDeCore);
        Reinitialiser();
        reglage = r;
        reglage.fdJournal = journal[1];
        _exit(LancerEurochip());
    }
    close(journal[1]);
    close(erreurs[1]);
    if (esclave >= 0)
        close(esclave);
    if (tube[1] >= 0)
        close(tube[1]);

    Resultat resultat;
    std::string octets = ToutLire(journal[0]);
    resultat.journal.resize(octets.size() / sizeof(Evenement));
    memcpy(resultat.journal.data(), octets.data(), resultat.journal.size() * sizeof(Evenement));
    resultat.erreurs = ToutLire(erreurs[0]);
    waitpid(pid, &resultat.statut, 0);
    lseek(fdFichier, 0, SEEK_SET);
    resultat.sortie = ToutLire(fdFichier);
    close(journal[0]), close(erreurs[0]), close(fdFichier);
    if (maitre >= 0)
        close(maitre), maitre = -1;
    return resultat;
}

std::vector<Evenement> Acces(const Resultat& resultat)
{
    std::vector<Evenement> a;
    for (const auto& e : resultat.journal)
        if (e.genre == Genre::Ecriture || e.genre == Genre::Relecture || e.genre == Genre::Statut)
            a.push_back(e);
    return a;
}

const Evenement kCarteCoupee = {Genre::Ecriture, 0x378, 0x00};

// A read-out of the alternating card that ends normally.
class SortieLinux : public testing::Test {
protected:
    Resultat Lire(Sortie sortie)
    {
        Reglage r;
        r.carte = carte;
        Resultat resultat = Executer(sortie, r);
        EXPECT_TRUE(WIFEXITED(resultat.statut) && WEXITSTATUS(resultat.statut) == 0) << resultat.erreurs;
        return resultat;
    }
    const std::string carte = attendu::Alterne();
};

TEST_F(SortieLinux, FichierRecoitLeListageEnUneFoisALaFin)
{
    Resultat resultat = Lire(Sortie::Fichier);
    EXPECT_EQ(resultat.sortie, attendu::Listage(carte));
    EXPECT_EQ(resultat.erreurs, "");
    EXPECT_EQ(Acces(resultat), attendu::Trace(carte, Reglage{}.autresBits));
    // Nothing reaches the file while the card is clocked, the switch-off included.
    for (const auto& e : resultat.journal) {
        if (e.genre == Genre::Taille) {
            ASSERT_EQ(e.port, 0);
        }
    }
}

TEST_F(SortieLinux, TerminalRecoitChaqueCaractereAussitot)
{
    Resultat resultat = Lire(Sortie::Terminal);
    // What had reached the terminal by each port access: all that was written before it.
    std::string attendu = attendu::Listage(carte);
    std::string recu;
    size_t acces = 0;
    std::vector<size_t> recuAvant; // bytes received before port access k
    for (const auto& e : resultat.journal) {
        if (e.genre == Genre::Recu)
            recu += static_cast<char>(e.valeur);
        else if (e.genre != Genre::Ouverture && e.genre != Genre::Fermeture)
            recuAvant.push_back(recu.size()), acces++;
    }
    ASSERT_EQ(acces, 652u);
    EXPECT_EQ(recuAvant[11], 38u) << "heading out before the first clock";
    std::vector<size_t> finDuBit; // bytes of the listing up to and including bit n's digit
    for (size_t i = 38; i < attendu.size(); i++)
        if (attendu[i] == '0' || attendu[i] == '1')
            finDuBit.push_back(i + 1);
    ASSERT_EQ(finDuBit.size(), 128u);
    for (int n = 0; n < 128; n++) {
        // Accesses 11 + 5n to 15 + 5n are bit n's; the next clock pulse starts at 16 + 5n,
        // and the last bit is followed by the switch-off, access 651.
        EXPECT_EQ(recuAvant[n < 127 ? 16 + 5 * n : 651], finDuBit[n]) << "bit " << n;
    }
    EXPECT_EQ(recu.substr(0, 38), attendu.substr(0, 38));
}

class SignalLinux : public testing::TestWithParam<int> {};

TEST_P(SignalLinux, CoupeLaCartePuisFinitParLeSignal)
{
    Reglage r;
    r.signal = GetParam();
    r.signalApres = 300;
    Resultat resultat = Executer(Sortie::Fichier, r);
    ASSERT_TRUE(WIFSIGNALED(resultat.statut)) << resultat.erreurs;
    EXPECT_EQ(WTERMSIG(resultat.statut), GetParam());
    auto a = Acces(resultat);
    ASSERT_EQ(a.size(), 301u);
    EXPECT_EQ(a.back(), kCarteCoupee);
}

INSTANTIATE_TEST_SUITE_P(Quatre, SignalLinux, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(SignalLinux, UnSignalIgnoreAuDepartLeReste)
{
    Reglage r;
    r.signal = SIGHUP;
    r.signalApres = 300;
    Resultat resultat = Executer(Sortie::Fichier, r, {SIGHUP});
    ASSERT_TRUE(WIFEXITED(resultat.statut));
    EXPECT_EQ(WEXITSTATUS(resultat.statut), 0);
    EXPECT_EQ(Acces(resultat).size(), 652u);
}

std::string NomAction(void (*action)(int))
{
    return action == SIG_IGN ? "ignore" : action == SIG_DFL ? "defaut" : "coupe";
}

// In a child process whose start ignores these signals: every action ProtegerCarte sets, then
// where each of the four signals stands.
std::string ActionsDeProtegerCarte(const std::vector<int>& ignores)
{
    int tube[2];
    if (pipe(tube))
        ADD_FAILURE() << "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
            signal(sig, SIG_DFL);
        for (int sig : ignores)
            signal(sig, SIG_IGN);
        actionsPosees.clear();
        ProtegerCarte(0x378);
        std::string texte = "posees:";
        for (auto [sig, action] : actionsPosees)
            texte += std::string(" ") + sigabbrev_np(sig) + "=" + NomAction(action);
        texte += " / ensuite:";
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
            struct sigaction a;
            __real_sigaction(sig, nullptr, &a);
            texte += std::string(" ") + sigabbrev_np(sig) + "=" + NomAction(a.sa_handler);
        }
        _exit(write(tube[1], texte.data(), texte.size()) == ssize_t(texte.size()) ? 0 : 1);
    }
    close(tube[1]);
    std::string texte = ToutLire(tube[0]);
    close(tube[0]);
    waitpid(pid, nullptr, 0);
    return texte;
}

// An ignored signal must never be caught, not even between two calls: under nohup a SIGHUP
// there would end the program with the card powered.
TEST(SignalLinux, UnSignalIgnoreNEstJamaisIntercepte)
{
    EXPECT_EQ(ActionsDeProtegerCarte({}),
              "posees: INT=coupe TERM=coupe HUP=coupe QUIT=coupe TSTP=coupe TTIN=coupe TTOU=coupe / ensuite: "
              "INT=coupe TERM=coupe HUP=coupe QUIT=coupe TSTP=coupe TTIN=coupe TTOU=coupe");
    EXPECT_EQ(ActionsDeProtegerCarte({SIGHUP, SIGTTOU}),
              "posees: INT=coupe TERM=coupe QUIT=coupe TSTP=coupe TTIN=coupe / ensuite: INT=coupe TERM=coupe "
              "HUP=ignore QUIT=coupe TSTP=coupe TTIN=coupe TTOU=ignore");
    // A background job of a non-interactive shell.
    EXPECT_EQ(ActionsDeProtegerCarte({SIGINT, SIGQUIT}),
              "posees: TERM=coupe HUP=coupe TSTP=coupe TTIN=coupe TTOU=coupe / ensuite: INT=ignore TERM=coupe "
              "HUP=coupe QUIT=ignore TSTP=coupe TTIN=coupe TTOU=coupe");
}

struct Echec {
    const char* nom;
    Sortie sortie;
    const char* raison;
};

void PrintTo(const Echec& e, std::ostream* os) { *os << e.nom; }

class EchecSortie : public testing::TestWithParam<Echec> {};

TEST_P(EchecSortie, LectureAuBoutCarteCoupeeMessageStatut1)
{
    Resultat resultat = Executer(GetParam().sortie);
    ASSERT_TRUE(WIFEXITED(resultat.statut)) << "killed by signal " << WTERMSIG(resultat.statut);
    EXPECT_EQ(WEXITSTATUS(resultat.statut), 1);
    auto a = Acces(resultat);
    EXPECT_EQ(a.size(), 652u);
    EXPECT_EQ(a.back(), kCarteCoupee);
    EXPECT_EQ(resultat.erreurs, std::string("eurochip : le listage n'a pas pu être écrit en entier sur la "
                                         "sortie standard (") + GetParam().raison + ")\n");
}

INSTANTIATE_TEST_SUITE_P(Sorties, EchecSortie,
                         testing::Values(Echec{"disque_plein", Sortie::Plein, "No space left on device"},
                                         Echec{"tube_ferme", Sortie::TubeFerme, "Broken pipe"}),
                         [](const auto& info) { return std::string(info.param.nom); });

} // namespace
