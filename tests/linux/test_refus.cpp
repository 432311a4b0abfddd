// SPDX-License-Identifier: GPL-2.0-or-later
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
#include <filesystem>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <sched.h>
#include <sys/capability.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct RefusalCase {
    const char* name;
    Refus refus;
    int lines;
    std::vector<const char*> contains;
    std::vector<const char*> absent = {};
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

Refus DeviceRefusal(const char* path, int error)
{
    Refus r;
    r.peripherique = path;
    r.erreurPeripherique = error;
    return r;
}

Refus DirectRefusal(int port, int error, bool privileged, Refus r = {})
{
    r.port = port;
    r.erreurDirecte = error;
    r.privilegie = privileged;
    return r;
}

class RefusalMessage : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalMessage, NamesWhatWasTriedTheReasonAndWhatToDo)
{
    const Refus& r = GetParam().refus;
    char* message = MessageRefus(r);
    ASSERT_NE(message, nullptr);
    std::string m = message;
    free(message);
    EXPECT_EQ(m.rfind("eurochip : ", 0), 0u) << m;
    EXPECT_EQ(m.back(), '\n');
    EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), GetParam().lines) << m;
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
    for (const char* word : GetParam().contains)
        EXPECT_NE(m.find(word), std::string::npos) << word << " missing from: " << m;
    for (const char* word : GetParam().absent)
        EXPECT_EQ(m.find(word), std::string::npos) << word << " found in: " << m;
}

const char* const kGroup = "ajoutez-vous au groupe lp (sudo adduser $USER lp) puis reconnectez-vous";
const char* const kDrivers = "chargez les pilotes du port parallèle (sudo modprobe parport_pc ppdev)";
// The device and its group first; the capability only where there is no ppdev, on this very file.
const char* const kPrivilege = "passez plutôt par le périphérique du port (/dev/parport0, membre du groupe lp) ; "
                               "sur une machine sans ppdev seulement, lancez eurochip en root ou donnez-lui la "
                               "capacité CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep ";
const char* const kSecureBoot = "désactivez Secure Boot";

INSTANTIATE_TEST_SUITE_P(
    Causes, RefusalMessage,
    testing::Values(
        // --port: direct access alone.
        RefusalCase{"port_without_privilege", DirectRefusal(0x278, EPERM, false), 1,
                   {"accès au port 0x278 refusé", kPrivilege}},
        RefusalCase{"port_kernel_locked_down", DirectRefusal(0xd010, EPERM, true), 1,
                   {"lockdown", "Secure Boot", "sans --port", "/dev/parport0", "--device"}, {kSecureBoot}},
        RefusalCase{"port_kernel_without_ioperm", DirectRefusal(0x378, ENOSYS, false), 1, {"ioperm"}},
        RefusalCase{"port_other", DirectRefusal(0x378, EINVAL, false), 1, {"impossible"}},
        // --device: the device alone.
        RefusalCase{"device_without_access", DeviceRefusal("/dev/parport1", EACCES), 1,
                   {"ouverture de /dev/parport1 refusée", kGroup}, {kDrivers}},
        RefusalCase{"device_without_the_right", DeviceRefusal("/dev/parport1", EPERM), 1,
                   {"ouverture de /dev/parport1 refusée", kGroup}, {kDrivers}},
        RefusalCase{"device_missing", DeviceRefusal("/dev/parport1", ENOENT), 1,
                   {"ouverture de /dev/parport1 impossible", kDrivers}, {kGroup}},
        RefusalCase{"device_without_a_driver", DeviceRefusal("/dev/parport0", ENODEV), 1,
                   {"ouverture de /dev/parport0 impossible", kDrivers}, {kGroup}},
        RefusalCase{"device_without_a_port_behind", DeviceRefusal("/dev/parport0", ENXIO), 1,
                   {"ouverture de /dev/parport0 impossible", kDrivers}},
        RefusalCase{"device_something_else", DeviceRefusal("/tmp/fichier", EISDIR), 1,
                   {"ouverture de /tmp/fichier impossible"}, {kGroup, kDrivers}},
        // Neither: both reasons, each with its remedy, under one heading.
        RefusalCase{"neither", DirectRefusal(0x378, EPERM, false, DeviceRefusal("/dev/parport0", EACCES)), 3,
                   {"ni par /dev/parport0 ni en accès direct", kGroup, "accès au port 0x378 refusé", kPrivilege}},
        RefusalCase{"no_drivers_kernel_locked_down",
                   DirectRefusal(0x378, EPERM, true, DeviceRefusal("/dev/parport0", ENOENT)), 3,
                   {kDrivers, "lockdown", kSecureBoot}}),
    [](const auto& info) { return std::string(info.param.name); });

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
