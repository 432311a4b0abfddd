// SPDX-License-Identifier: GPL-2.0-or-later
#include "in_child.h"

#include "plateforme.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace fake;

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

namespace {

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

} // namespace

Result Execute(Output output, Settings r, const std::vector<int>& ignores)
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
