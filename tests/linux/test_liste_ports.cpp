// SPDX-License-Identifier: GPL-2.0-or-later
// --list-ports' word on a parallel port's node, as an ordinary user, against a kernel tree and
// nodes of the test's own (a major no driver has, only looked at; no GPIO chip): who may open
// it, and which group to join where one would do.
#include "linux/acces/gpio.h"
#include "linux/langue.h"
#include "linux/liste_ports.h"
#include "linux/noyau.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A character major of those for local use that no driver has, 0 when there is none.
unsigned FreeMajor()
{
    std::ifstream devices("/proc/devices");
    std::string line, taken = " ";
    while (std::getline(devices, line) && line != "Block devices:")
        taken += std::to_string(atoi(line.c_str())) + " ";
    for (unsigned major = 240; major <= 254; major++) {
        // Appended, not " " + string: GCC 12's release build warns falsely on that (-Wrestrict).
        std::string number = " ";
        number += std::to_string(major);
        number += " ";
        if (taken.find(number) == std::string::npos)
            return major;
    }
    return 0;
}

// The node line ListerPorts prints for parport0, as user 65534, in group if it is not -1.
std::string NodeLine(gid_t group)
{
    int out[2];
    if (pipe(out) != 0)
        return "pipe";
    // The catalogue read now, as root: the child's user may not reach a checkout in a private
    // home, and would then speak English.
    (void)gettext("");
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        const gid_t groups[1] = {group};
        if (setgroups(group == gid_t(-1) ? 0 : 1, groups) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        ListerPorts();
        fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char chunk[512];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, size_t(got));
    close(out[0]);
    waitpid(child, nullptr, 0);
    const size_t at = said.find("\n  ");
    return at == std::string::npos ? said : said.substr(at + 1, said.find('\n', at + 1) - at - 1);
}

TEST(ListPorts, WhoMayOpenTheNodeAndWhichGroupWould)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: cannot make a device node, nor look as another user";
    const unsigned major = FreeMajor();
    if (!major)
        GTEST_SKIP() << "no character major of those for local use is free (/proc/devices)";
    const group* lp = getgrnam("lp");
    if (!lp)
        GTEST_SKIP() << "no group lp on this machine";
    const gid_t lp_gid = lp->gr_gid;
    char root[] = "/tmp/eurochip-ports-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    chmod(root, 0755);
    const std::string kernel = std::string(root) + "/kernel", nodes = std::string(root) + "/dev";
    std::filesystem::create_directories(kernel + "/parport0/devices");
    std::filesystem::create_directories(nodes);
    chmod(nodes.c_str(), 0755);
    std::ofstream(kernel + "/parport0/base-addr") << "888\t1912\n";
    std::ofstream(kernel + "/parport0/devices/active") << "none\n";
    racineNoyau = kernel.c_str();
    dossierNoeuds = nodes.c_str();
    racineGpio = nodes.c_str(); // no chip there: none of this machine's is opened
    const std::string node = nodes + "/parport0";
    const struct {
        mode_t mode;
        bool of_lp;     // the node's group lp, else root's
        bool member;    // the user in lp
        std::string says;
    } cases[] = {
        {0660, true, false, "vous ne pouvez pas l'ouvrir ; le groupe lp le peut (sudo adduser $USER lp, puis reconnectez-vous)"},
        {0660, true, true, "vous pouvez l'ouvrir"},
        // A group that may only read could not open it either: no group to join.
        {0640, true, false, "vous ne pouvez pas l'ouvrir (Permission non accordée)"},
        {0620, true, false, "vous ne pouvez pas l'ouvrir (Permission non accordée)"},
        {0644, false, false, "vous ne pouvez pas l'ouvrir (Permission non accordée)"},
        {0666, false, false, "vous pouvez l'ouvrir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.of_lp ? " lp" : " root") + (c.member ? ", a member" : ""));
        unlink(node.c_str());
        ASSERT_EQ(mknod(node.c_str(), S_IFCHR | c.mode, makedev(major, 0)), 0);
        ASSERT_EQ(chown(node.c_str(), 0, c.of_lp ? lp_gid : 0), 0);
        ASSERT_EQ(chmod(node.c_str(), c.mode), 0);
        std::string line = "  ";
        line += node + " : " + c.says;
        EXPECT_EQ(NodeLine(c.member ? lp_gid : gid_t(-1)), line);
    }
    racineNoyau = "/proc/sys/dev/parport";
    dossierNoeuds = "/dev";
    racineGpio = "/dev";
    std::filesystem::remove_all(root);
}

} // namespace
