// SPDX-License-Identifier: GPL-2.0-or-later
// The privileges given up once the port is had: set-user-ID, file capabilities, what counts.
#include "linux/privileges.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs f in a child process and gives its exit status: the identity changes stay there.
int InAChild(bool (*f)())
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(f() ? 0 : 1);
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool NoPrivilegeLeft()
{
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    getresuid(&ru, &eu, &su);
    getresgid(&rg, &eg, &sg);
    cap_t caps = cap_get_proc();
    cap_t none = cap_init();
    bool empty = cap_compare(caps, none) == 0;
    cap_free(caps);
    cap_free(none);
    return ru == 65534 && eu == 65534 && su == 65534 && rg == 65534 && eg == 65534 && sg == 65534 && empty &&
           !PossedeAccesPorts();
}

TEST(Privileges, SetuidRootReturnsToTheRealUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play a setuid-root start";
    EXPECT_EQ(InAChild([] {
                  // As after exec of a setuid-root file by user 65534.
                  if (setresgid(65534, 0, 0) || setresuid(65534, 0, 0) || !PossedeAccesPorts())
                      return false;
                  return AbandonnerPrivileges() && NoPrivilegeLeft();
              }),
              0);
}

TEST(Privileges, FileCapabilitiesDropped)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play a start with file capabilities";
    EXPECT_EQ(InAChild([] {
                  // As after exec of a cap_sys_rawio+ep file by user 65534.
                  prctl(PR_SET_KEEPCAPS, 1);
                  if (setresgid(65534, 65534, 65534) || setresuid(65534, 65534, 65534))
                      return false;
                  cap_t caps = cap_init();
                  cap_value_t rawio = CAP_SYS_RAWIO;
                  cap_set_flag(caps, CAP_PERMITTED, 1, &rawio, CAP_SET);
                  cap_set_flag(caps, CAP_EFFECTIVE, 1, &rawio, CAP_SET);
                  bool ready = cap_set_proc(caps) == 0 && PossedeAccesPorts();
                  cap_free(caps);
                  return ready && AbandonnerPrivileges() && NoPrivilegeLeft();
              }),
              0);
}

// Only the effective set grants ports: CAP_SYS_RAWIO permitted but not effective (a program
// that raised it, then lowered it) is no access. In a child, given the capability by being root
// or in a user namespace of its own.
TEST(Privileges, OnlyTheEffectiveCapabilityCounts)
{
    const struct {
        const char* sets;
        bool effective, access;
    } cases[] = {{"permitted and effective", true, true}, {"permitted only", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sets);
        int pipes[2];
        ASSERT_EQ(pipe(pipes), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            char said = 'n'; // no capability to play with
            if (geteuid() == 0 || unshare(CLONE_NEWUSER) == 0) {
                cap_t caps = cap_init();
                cap_value_t rawio = CAP_SYS_RAWIO;
                cap_set_flag(caps, CAP_PERMITTED, 1, &rawio, CAP_SET);
                if (c.effective)
                    cap_set_flag(caps, CAP_EFFECTIVE, 1, &rawio, CAP_SET);
                if (cap_set_proc(caps) == 0)
                    said = PossedeAccesPorts() ? '1' : '0';
                cap_free(caps);
            }
            (void)!write(pipes[1], &said, 1);
            _exit(0);
        }
        close(pipes[1]);
        char said = 'n';
        (void)!read(pipes[0], &said, 1);
        close(pipes[0]);
        waitpid(pid, nullptr, 0);
        if (said == 'n')
            GTEST_SKIP() << "not root, and no user namespace to be given CAP_SYS_RAWIO in";
        EXPECT_EQ(said == '1', c.access);
    }
}

} // namespace
