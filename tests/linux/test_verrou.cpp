// SPDX-License-Identifier: GPL-2.0-or-later
// The lock of direct read-outs: one eurochip per base, only in a regular file; open and flock
// wrapped (--wrap=open --wrap=flock) where a race or a kernel's error is to be played.
#include "linux/verrou.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int flockError = 0;          // what flock fails with, 0: the kernel's answer
std::string madeMeanwhile;   // a file another creator makes between the look and the creation

} // namespace

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_flock(int fd, int operation);

extern "C" int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | __O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    if ((flags & O_CREAT) && !madeMeanwhile.empty() && madeMeanwhile == path) {
        madeMeanwhile.clear();
        close(__real_open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    return __real_open(path, flags, mode);
}

extern "C" int __wrap_flock(int fd, int operation)
{
    if (flockError) {
        errno = flockError;
        return -1;
    }
    return __real_flock(fd, operation);
}

namespace {

// The lock's directory, one of the test's own in place of /run/lock, gone with the test.
struct LockDir {
    LockDir()
    {
        if (!mkdtemp(path))
            throw std::runtime_error("mkdtemp");
        setenv("EUROCHIP_LOCK_DIR", path, 1);
    }
    ~LockDir()
    {
        unsetenv("EUROCHIP_LOCK_DIR");
        std::filesystem::remove_all(path);
    }
    std::string file(int base) const
    {
        char name[32];
        snprintf(name, sizeof name, "/eurochip-0x%x.lock", base);
        return path + std::string(name);
    }
    char path[32] = "/tmp/eurochip-locks-XXXXXX";
};

int Lock(int base)
{
    char path[4096];
    return Verrouiller(base, path, sizeof path);
}

// Two direct read-outs of one base exclude each other, another base is free, and the lock
// goes with its holder. Made by a user whose umask lets no one else in, it is still a file
// that any user may open and lock.
TEST(Lock, OneEurochipPerBase)
{
    const LockDir dir;
    const int base = 0x378;
    const mode_t umask_before = umask(077);
    char path[4096];
    int first = Verrouiller(base, path, sizeof path);
    umask(umask_before);
    ASSERT_GE(first, 0) << strerror(errno);
    EXPECT_EQ(path, dir.file(base));
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(Lock(base), VERROU_TENU);
    int other = Lock(base + 4);
    EXPECT_GE(other, 0);
    close(first);
    int second = Lock(base);
    EXPECT_GE(second, 0);
    close(second);
    close(other);
}

// Anything but a regular file in the lock's place is refused at once: a link is not followed,
// a FIFO's open does not wait for a writer, a directory is not taken for the file.
TEST(Lock, OnlyARegularFileServes)
{
    const LockDir dir;
    const std::string target = std::string(dir.path) + "/target";
    const struct {
        const char* what;
        int (*make)(const char* path, const char* target);
    } cases[] = {
        {"link", [](const char* path, const char* target) { return symlink(target, path); }},
        {"FIFO", [](const char* path, const char*) { return mkfifo(path, 0666); }},
        {"directory", [](const char* path, const char*) { return mkdir(path, 0777); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(0x378);
        ASSERT_EQ(c.make(path.c_str(), target.c_str()), 0) << strerror(errno);
        EXPECT_EQ(Lock(0x378), VERROU_AUTRE);
        EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link was followed";
        std::filesystem::remove(path);
    }
}

int LowestFreeFd()
{
    const int fd = dup(0);
    close(fd);
    return fd;
}

// Each try at a lock another holds closes its file: a wait of many tries never runs out of fds,
// even where a process may have few (RLIMIT_NOFILE 16), and says busy to its end.
TEST(Lock, EachBusyTryClosesItsFile)
{
    const LockDir dir;
    char path[4096];
    const int held = Verrouiller(0x378, path, sizeof path);
    ASSERT_GE(held, 0) << strerror(errno);
    const int lowest = LowestFreeFd();
    const pid_t child = fork();
    if (child == 0) {
        const rlimit few = {16, 16};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0)
            _exit(2);
        for (int i = 0; i < 100; i++)
            if (Verrouiller(0x378, path, sizeof path) != VERROU_TENU)
                _exit(1);
        _exit(LowestFreeFd() == lowest ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(held);
}

// flock failing otherwise than on a holder is no holder: -1 with the kernel's reason, which the
// program reports as a lock it could not take; the file is closed all the same.
TEST(Lock, AnotherFlockErrorIsAFailureNotABusyPort)
{
    const LockDir dir;
    char path[4096];
    const int lowest = LowestFreeFd();
    flockError = ENOLCK;
    const int fd = Verrouiller(0x378, path, sizeof path);
    const int error = errno;
    flockError = 0;
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, ENOLCK);
    EXPECT_EQ(LowestFreeFd(), lowest);
}

// Two first read-outs at once: the other made the file between this one's look and its own
// creation, which then fails with EEXIST; it opens the other's file and locks it.
TEST(Lock, TwoCreatorsRacingStillLock)
{
    const LockDir dir;
    char path[4096];
    madeMeanwhile = dir.file(0x378);
    const int fd = Verrouiller(0x378, path, sizeof path);
    EXPECT_TRUE(madeMeanwhile.empty()) << "the race was not played: no creation was tried";
    madeMeanwhile.clear();
    EXPECT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(path, dir.file(0x378));
    close(fd);
}

// Started with raised privileges (setuid root, here by nobody), the program takes no lock
// directory from its environment: the lock is /run/lock's, of the machine's other users. Run in
// a mount namespace of its own where /run/lock is a fresh tmpfs, so that the machine's is left
// alone.
TEST(Lock, RaisedPrivilegesIgnoreTheLockDirectory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: cannot make a setuid-root program";
    char folder[] = "/tmp/eurochip-setuid-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    chmod(folder, 0755);
    struct statvfs mount_flags;
    if (statvfs(folder, &mount_flags) != 0 || (mount_flags.f_flag & ST_NOSUID)) {
        rmdir(folder);
        GTEST_SKIP() << folder << " is on a nosuid mount: a setuid program is not run setuid there";
    }
    const std::string program = std::string(folder) + "/lock";
    std::filesystem::copy_file(LOCK_PROBE, program);
    ASSERT_EQ(chown(program.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(program.c_str(), 04755), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/run/lock", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
            _exit(3);
        dup2(out[1], 1);
        setenv("EUROCHIP_LOCK_DIR", folder, 1);
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(4);
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(5);
    }
    close(out[1]);
    char said[4096] = {};
    const ssize_t got = read(out[0], said, sizeof said - 1);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot put a tmpfs over /run/lock in a mount namespace of the test's own";
    // Under qemu-user (a cross build's tests) a program of this architecture is no program the
    // kernel can exec.
    if (WEXITSTATUS(status) == 5)
        GTEST_SKIP() << "the setuid copy cannot be executed here (a cross build run under an emulator?)";
    ASSERT_EQ(WEXITSTATUS(status), 0) << said;
    ASSERT_GT(got, 0);
    EXPECT_STREQ(said, "/run/lock/eurochip-0x378.lock\n");
}

} // namespace
