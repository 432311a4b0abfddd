// SPDX-License-Identifier: GPL-2.0-or-later
// The Linux output and signal layers, with the fake port, each run in a child process of its
// own: standard output there is a file, a terminal, /dev/full or a closed pipe.
#include "expected.h"
#include "fake/port.h"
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

using namespace fake;

// Every action set through sigaction, in order, as it goes to the C library (the test is
// linked with --wrap=sigaction).
static std::vector<std::pair<int, void (*)(int)>> actionsSet;

extern "C" int __real_sigaction(int sig, const struct sigaction* action, struct sigaction* before);

extern "C" int __wrap_sigaction(int sig, const struct sigaction* action, struct sigaction* before)
{
    if (action)
        actionsSet.push_back({sig, action->sa_handler});
    return __real_sigaction(sig, action, before);
}

namespace {

enum class Output { File, Terminal, Full, ClosedPipe };

struct Result {
    std::vector<Event> journal;
    int status = -1; // as waitpid gives it
    std::string output;
    std::string errors;
};

std::string ReadAll(int fd)
{
    std::string s;
    char b[4096];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            s.append(b, n);
    return s;
}

int master = -1; // the terminal's master side, in the child

// At each port access, what has reached the terminal or the file so far.
void TerminalWitness()
{
    unsigned char b[256];
    ssize_t n;
    while ((n = read(master, b, sizeof b)) > 0)
        for (ssize_t i = 0; i < n; i++)
            Record({Kind::Received, 0, b[i]});
}

void FileWitness()
{
    struct stat st;
    fstat(STDOUT_FILENO, &st);
    Record({Kind::Size, static_cast<int>(st.st_size), 0});
}

Result Execute(Output output, Settings r = {}, const std::vector<int>& ignores = {})
{
    int journal[2], errors[2];
    if (pipe(journal) || pipe(errors))
        ADD_FAILURE() << "pipe";
    char fileName[] = "/tmp/eurochip-test-XXXXXX";
    int fileFd = mkstemp(fileName);
    unlink(fileName);
    int slave = -1;
    int pipeFds[2] = {-1, -1};
    if (output == Output::Terminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr))
            ADD_FAILURE() << "openpty";
        struct termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t); // no line-end translation: the bytes as written
        tcsetattr(slave, TCSANOW, &t);
    }
    if (output == Output::ClosedPipe) {
        if (pipe(pipeFds))
            ADD_FAILURE() << "pipe";
        // The reader is gone before the child exists, so no write of it can ever succeed.
        close(pipeFds[0]);
        pipeFds[0] = -1;
    }

    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(journal[0]);
        close(errors[0]);
        int fd1 = fileFd;
        if (output == Output::Terminal) {
            fd1 = slave;
            fcntl(master, F_SETFL, O_NONBLOCK);
            r.witness = TerminalWitness;
        } else if (output == Output::Full) {
            fd1 = open("/dev/full", O_WRONLY);
        } else if (output == Output::ClosedPipe) {
            fd1 = pipeFds[1];
        } else {
            r.witness = FileWitness;
        }
        dup2(fd1, STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        // A normal start: the termination signals at their defaults unless the case says otherwise.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            signal(sig, SIG_DFL);
        for (int sig : ignores)
            signal(sig, SIG_IGN);
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        Reset();
        settings = r;
        settings.journalFd = journal[1];
        _exit(RunEurochip());
    }
    close(journal[1]);
    close(errors[1]);
    if (slave >= 0)
        close(slave);
    if (pipeFds[1] >= 0)
        close(pipeFds[1]);

    Result result;
    std::string bytes = ReadAll(journal[0]);
    result.journal.resize(bytes.size() / sizeof(Event));
    memcpy(result.journal.data(), bytes.data(), result.journal.size() * sizeof(Event));
    result.errors = ReadAll(errors[0]);
    waitpid(pid, &result.status, 0);
    lseek(fileFd, 0, SEEK_SET);
    result.output = ReadAll(fileFd);
    close(journal[0]), close(errors[0]), close(fileFd);
    if (master >= 0)
        close(master), master = -1;
    return result;
}

std::vector<Event> Accesses(const Result& result)
{
    std::vector<Event> a;
    for (const auto& e : result.journal)
        if (e.kind == Kind::Write || e.kind == Kind::ReadBack || e.kind == Kind::Status)
            a.push_back(e);
    return a;
}

const Event kCardOff = {Kind::Write, 0x378, 0x00};

// A read-out of the alternating card that ends normally.
class LinuxOutput : public testing::Test {
protected:
    Result Read(Output output)
    {
        Settings r;
        r.card = card;
        Result result = Execute(output, r);
        EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.errors;
        return result;
    }
    const std::string card = expected::Alternating();
};

TEST_F(LinuxOutput, AFileGetsTheListingInOneGoAtTheEnd)
{
    Result result = Read(Output::File);
    EXPECT_EQ(result.output, expected::Listing(card));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(Accesses(result), expected::Trace(card, Settings{}.otherBits));
    // Nothing reaches the file while the card is clocked, the switch-off included.
    for (const auto& e : result.journal) {
        if (e.kind == Kind::Size) {
            ASSERT_EQ(e.port, 0);
        }
    }
}

TEST_F(LinuxOutput, ATerminalGetsEachCharacterAtOnce)
{
    Result result = Read(Output::Terminal);
    // What had reached the terminal by each port access: all that was written before it.
    std::string expected = expected::Listing(card);
    std::string received;
    size_t accesses = 0;
    std::vector<size_t> receivedBefore; // bytes received before port access k
    for (const auto& e : result.journal) {
        if (e.kind == Kind::Received)
            received += static_cast<char>(e.value);
        else if (e.kind != Kind::Open && e.kind != Kind::Close)
            receivedBefore.push_back(received.size()), accesses++;
    }
    ASSERT_EQ(accesses, 652u);
    EXPECT_EQ(receivedBefore[11], 38u) << "heading out before the first clock";
    std::vector<size_t> endOfBit; // bytes of the listing up to and including bit n's digit
    for (size_t i = 38; i < expected.size(); i++)
        if (expected[i] == '0' || expected[i] == '1')
            endOfBit.push_back(i + 1);
    ASSERT_EQ(endOfBit.size(), 128u);
    for (int n = 0; n < 128; n++) {
        // Accesses 11 + 5n to 15 + 5n are bit n's; the next clock pulse starts at 16 + 5n,
        // and the last bit is followed by the switch-off, access 651.
        EXPECT_EQ(receivedBefore[n < 127 ? 16 + 5 * n : 651], endOfBit[n]) << "bit " << n;
    }
    EXPECT_EQ(received.substr(0, 38), expected.substr(0, 38));
}

class LinuxSignal : public testing::TestWithParam<int> {};

TEST_P(LinuxSignal, SwitchesTheCardOffThenEndsByTheSignal)
{
    Settings r;
    r.signal = GetParam();
    r.signalAfter = 300;
    Result result = Execute(Output::File, r);
    ASSERT_TRUE(WIFSIGNALED(result.status)) << result.errors;
    EXPECT_EQ(WTERMSIG(result.status), GetParam());
    auto a = Accesses(result);
    ASSERT_EQ(a.size(), 301u);
    EXPECT_EQ(a.back(), kCardOff);
}

INSTANTIATE_TEST_SUITE_P(Four, LinuxSignal, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(LinuxSignal, ASignalIgnoredAtTheStartStaysSo)
{
    Settings r;
    r.signal = SIGHUP;
    r.signalAfter = 300;
    Result result = Execute(Output::File, r, {SIGHUP});
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(Accesses(result), expected::Trace(expected::Alternating(), Settings{}.otherBits));
}

std::string ActionName(void (*action)(int))
{
    return action == SIG_IGN ? "ignore" : action == SIG_DFL ? "default" : "switch-off";
}

const std::vector<int> kShown = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

// In a child process whose start ignores these signals: every action ProtegerCarte sets for the
// signals shown, then where each of them stands.
std::string ActionsOfProtegerCarte(const std::vector<int>& ignores)
{
    int pipeFds[2];
    if (pipe(pipeFds))
        ADD_FAILURE() << "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
            signal(sig, SIG_DFL);
        for (int sig : ignores)
            signal(sig, SIG_IGN);
        actionsSet.clear();
        ProtegerCarte(0x378);
        std::string text = "set:";
        for (auto [sig, action] : actionsSet)
            if (std::count(kShown.begin(), kShown.end(), sig))
                text += std::string(" ") + sigabbrev_np(sig) + "=" + ActionName(action);
        text += " / then:";
        for (int sig : kShown) {
            struct sigaction a;
            __real_sigaction(sig, nullptr, &a);
            text += std::string(" ") + sigabbrev_np(sig) + "=" + ActionName(a.sa_handler);
        }
        _exit(write(pipeFds[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text = ReadAll(pipeFds[0]);
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// An ignored signal must never be caught, not even between two calls: under nohup a SIGHUP
// there would end the program with the card powered.
TEST(LinuxSignal, AnIgnoredSignalIsNeverCaught)
{
    EXPECT_EQ(ActionsOfProtegerCarte({}),
              "set: INT=switch-off TERM=switch-off HUP=switch-off QUIT=switch-off TSTP=switch-off TTIN=switch-off TTOU=switch-off / then: "
              "INT=switch-off TERM=switch-off HUP=switch-off QUIT=switch-off TSTP=switch-off TTIN=switch-off TTOU=switch-off");
    EXPECT_EQ(ActionsOfProtegerCarte({SIGHUP, SIGTTOU}),
              "set: INT=switch-off TERM=switch-off QUIT=switch-off TSTP=switch-off TTIN=switch-off / then: INT=switch-off TERM=switch-off "
              "HUP=ignore QUIT=switch-off TSTP=switch-off TTIN=switch-off TTOU=ignore");
    // A background job of a non-interactive shell.
    EXPECT_EQ(ActionsOfProtegerCarte({SIGINT, SIGQUIT}),
              "set: TERM=switch-off HUP=switch-off TSTP=switch-off TTIN=switch-off TTOU=switch-off / then: INT=ignore TERM=switch-off "
              "HUP=switch-off QUIT=ignore TSTP=switch-off TTIN=switch-off TTOU=switch-off");
}

struct Failure {
    const char* name;
    Output output;
    const char* reason;
};

void PrintTo(const Failure& e, std::ostream* os) { *os << e.name; }

class OutputFailure : public testing::TestWithParam<Failure> {};

TEST_P(OutputFailure, ReadToTheEndCardOffMessageStatus1)
{
    Result result = Execute(GetParam().output);
    ASSERT_TRUE(WIFEXITED(result.status)) << "killed by signal " << WTERMSIG(result.status);
    EXPECT_EQ(WEXITSTATUS(result.status), 1);
    // The whole read-out, the card switched off last.
    EXPECT_EQ(Accesses(result), expected::Trace(expected::Alternating(), Settings{}.otherBits));
    EXPECT_EQ(result.errors, std::string("eurochip : le listage n'a pas pu être écrit en entier sur la "
                                         "sortie standard (") + GetParam().reason + ")\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFailure,
                         testing::Values(Failure{"full_disk", Output::Full, "Aucun espace disponible sur le périphérique"},
                                         Failure{"closed_pipe", Output::ClosedPipe, "Relais brisé (pipe)"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
