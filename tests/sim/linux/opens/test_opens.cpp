// SPDX-License-Identifier: GPL-2.0-or-later
// The opens the simulator makes for the program, where the kernel refuses a call's arguments or
// scopes its walk: each answer as the kernel's own.
#include "runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

TEST(Opens, TheKernelsRefusalsAndScopes)
{
    runner::TempDir dir;
    const std::string d = dir.path;
    chmod(d.c_str(), 0755);
    dir.file("file", "text\n");
    dir.file("full", "some text\n");
    std::filesystem::create_directories(d + "/a/b");
    dir.file("a/b/inner", "text\n");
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
