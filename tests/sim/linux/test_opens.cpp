// SPDX-License-Identifier: GPL-2.0-or-later
// Every open of the program's, walked and made by the simulator as the kernel would for it.
#include "program.h"
#include "runner.h"
#include "tool.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

// Every open of the program's is walked and made by the simulator, as the program's: the
// kernel's answers for each kind of path, to the files' owner and to another user.
TEST(Opens, AsTheKernelWouldForTheProgram)
{
    runner::TempDir dir;
    chmod(dir.path.c_str(), 0755);
    const std::string d = dir.path, box = d + "/box";
    chmod(dir.file("file", "text\n").c_str(), 0644);
    chmod(dir.file("secret", "text\n").c_str(), 0600);
    mkdir((d + "/sub").c_str(), 0755);
    mkdir(box.c_str(), 0777);
    chmod(box.c_str(), 0777);
    symlink("file", (d + "/link").c_str());
    symlink((d + "/file").c_str(), (d + "/abs").c_str());
    symlink("loop", (d + "/loop").c_str());
    symlink("/proc/self/status", (d + "/self-status").c_str());
    symlink("/proc/self/missing", (d + "/self-missing").c_str());
    const mode_t mask = umask(022);
    umask(mask);
    const struct {
        std::string step;
        const char* own;   // the answer to the files' owner (the test's user, but root: its program is nobody)
        const char* other; // to another user, where it differs
    } cases[] = {
        {"rd:" + d + "/file", "ok", nullptr},
        {"rd:" + d + "/link", "ok", nullptr},
        {"rd:" + d + "/abs", "ok", nullptr},
        {"rd:" + d + "/missing", "ENOENT", nullptr},
        {"rd:" + d + "/file/", "ENOTDIR", nullptr},
        {"rd:" + d + "/loop", "ELOOP", nullptr},
        {"nofollow:" + d + "/link", "ELOOP", nullptr},
        {"dir:" + d + "/sub/../sub", "ok", nullptr},
        {"rd:" + d + "/secret", "ok", "EACCES"},
        {"wr:" + d + "/file", "ok", "EACCES"},
        {"excl:" + d + "/file", "EEXIST", nullptr},
        {"creat:" + box + "/new", "ok", nullptr},
        {"excl:" + box + "/dangling", "EEXIST", nullptr},
        {"creat:" + box + "/dangling", "ok", nullptr},
        {"tmpfile:" + box, "ok", nullptr},
        {"fifo:" + box + "/fifo", "ok", nullptr},
        {"rd:/proc/self/status", "ok", nullptr},
        {"rd:/proc/thread-self/status", "ok", nullptr},
        {"rd:/dev/stdin", "ok", nullptr},
        {"rd:/dev/fd/0", "ok", nullptr},
        {"wr:/proc/sys/kernel/core_pattern", "EROFS", nullptr},
        {"dirfd:" + d, "ok", nullptr},
        {"rd:/proc/self/fd/@/file", "ok", nullptr},
        {"at:file", "ok", nullptr},
        {"beneath:../x", "EXDEV", nullptr},
        {"in-root:/file", "ok", nullptr},
        {"no-symlinks:link", "ELOOP", nullptr},
        {"no-magiclinks:/proc/self/fd/@/file", "ELOOP", nullptr},
        {"no-xdev:file", "ok", nullptr},
        {"no-xdev:/proc", "EXDEV", nullptr}, // a mount's root as the last part
        // A larger open_how than this kernel's, zeros past its end, up to a page.
        {"how4096:file", "ok", nullptr},
        {"how4097:file", "E2BIG", nullptr},
        {"how-tail:file", "E2BIG", nullptr},
        // The program's own /proc/self, whatever leads there: missing parts beyond it missing
        // to the program, and its files there.
        {"rd:/proc/self/missing", "ENOENT", nullptr},
        {"rd:" + d + "/self-status", "ok", nullptr},
        {"rd:" + d + "/self-missing", "ENOENT", nullptr},
        {"dirfd:/proc", "ok", nullptr},
        {"at:self/status", "ok", nullptr},
        {"at:self/missing", "ENOENT", nullptr},
        // A magic link leaves any scope, and here the mount: the program's fd 0 is not on its /proc.
        {"no-xdev:self/status", "ok", nullptr},
        {"no-xdev:self/fd/0", "EXDEV", nullptr},
        {"beneath:self/fd/0", "EXDEV", nullptr},
        {"in-root:self/fd/0", "EXDEV", nullptr},
    };
    for (const runner::User& user : runner::users()) {
        SCOPED_TRACE(user.name);
        const bool own = user.uid == uid_t(-1) && geteuid() != 0;
        for (const char* made : {"/new", "/made", "/dangling", "/fifo"})
            unlink((box + made).c_str());
        symlink((box + "/made").c_str(), (box + "/dangling").c_str());
        mkfifo((box + "/fifo").c_str(), 0666);
        chmod((box + "/fifo").c_str(), 0666);
        std::vector<std::string> args = {PROBE, "opens"};
        std::string expected;
        for (const auto& c : cases) {
            args.push_back(c.step);
            expected += c.step.substr(0, c.step.find(':')) + " " + (own || !c.other ? c.own : c.other) + "\n";
        }
        runner::AsUser as(user);
        const runner::Result run = simulate(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected + "after\n");
        struct stat made;
        ASSERT_EQ(stat((box + "/new").c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(stat((box + "/made").c_str(), &made), 0) << "made through the dangling link";
    }
}

namespace {

TEST(Opens, TheKernelsRefusalsAndScopes)
{
    // Open to all: root's program is nobody to the files.
    runner::TempDir dir;
    const std::string d = dir.path;
    chmod(d.c_str(), 0777);
    chmod(dir.file("file", "text\n").c_str(), 0644);
    chmod(dir.file("full", "some text\n").c_str(), 0666);
    std::filesystem::create_directories(d + "/a/b");
    chmod((d + "/a").c_str(), 0755);
    chmod((d + "/a/b").c_str(), 0777);
    chmod(dir.file("a/b/inner", "text\n").c_str(), 0644);
    const mode_t mask = umask(022);
    umask(mask);
    const struct {
        std::string step;
        const char* answer;
    } cases[] = {
        {"dirfd:" + d, "ok"},
        // creat is O_CREAT | O_WRONLY | O_TRUNC, its mode its second argument.
        {"creat-mode:" + d + "/made", "ok"},
        {"creat-mode:" + d + "/full", "ok"},
        // openat2 refuses what open would let by.
        {"how-mode:file", "EINVAL"},
        {"beneath-in-root:file", "EINVAL"},
        {"cached:file", "ok"},
        {"cached-creat:cached", "EAGAIN"}, // not even tried: no creation in the cached walk
        {"beneath:" + d + "/file", "EXDEV"}, // an absolute path leaves the start at once
        // A dirfd the program does not have, which an absolute path does without.
        {"at99:file", "EBADF"},
        {"at99:" + d + "/file", "ok"},
        // In a root of the dirfd's, ".." of the root is the root: made there, not above.
        {"dirfd:" + d + "/a/b", "ok"},
        {"in-root:../../inner", "ok"},
        {"in-root-creat:../../new", "ok"},
    };
    std::vector<std::string> argv = {EUROCHIP_SIM, PROBE, "opens"};
    std::string expected;
    for (const auto& c : cases) {
        argv.push_back(c.step);
        expected += c.step.substr(0, c.step.find(':')) + " " + c.answer + "\n";
    }
    const runner::Result run = runner::run(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected + "after\n");
    struct stat made;
    ASSERT_EQ(stat((d + "/made").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0640 & ~mask);
    ASSERT_EQ(stat((d + "/full").c_str(), &made), 0);
    EXPECT_EQ(made.st_size, 0) << "creat did not truncate";
    EXPECT_FALSE(std::filesystem::exists(d + "/cached"));
    EXPECT_TRUE(std::filesystem::exists(d + "/a/b/new"));
    EXPECT_FALSE(std::filesystem::exists(d + "/new"));
}

} // namespace
