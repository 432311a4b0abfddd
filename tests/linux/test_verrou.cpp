// SPDX-License-Identifier: GPL-2.0-or-later
// The lock of direct read-outs: one eurochip per base, only in a regular file.
#include "linux/verrou.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace
