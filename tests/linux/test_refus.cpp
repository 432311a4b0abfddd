// SPDX-License-Identifier: GPL-2.0-or-later
// The messages when port access is refused: what was tried, the reason and what to do.
#include "linux/refus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <sys/capability.h>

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

Refus ChipRefusal(const char* chip, int error, const char* group = nullptr, bool notAChip = false)
{
    Refus r;
    r.puce = chip;
    r.erreurPuce = error;
    r.groupe = group;
    r.pasUnePuce = notAChip;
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
    if (r.puce) {
        EXPECT_NE(m.find(r.puce), std::string::npos) << m;
        EXPECT_NE(m.find(strerror(r.erreurPuce)), std::string::npos) << m;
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
                   {kDrivers, "lockdown", kSecureBoot}},
        // --gpio: the group the node belongs to, where a user may join it (Raspberry Pi OS's gpio);
        // root alone (Debian's), a udev rule; never the parallel port's remedies.
        RefusalCase{"gpio_group", ChipRefusal("/dev/gpiochip0", EACCES, "gpio"), 1,
                   {"ouverture de /dev/gpiochip0 refusée", "ajoutez-vous au groupe gpio (sudo adduser $USER gpio)"},
                   {"lp", kDrivers}},
        RefusalCase{"gpio_root_alone", ChipRefusal("/dev/gpiochip0", EACCES), 1,
                   {"seul root peut l'ouvrir ici", "man eurochip"}, {"adduser", "lp"}},
        RefusalCase{"gpio_missing", ChipRefusal("pinctrl-bcm2835", ENOENT), 1,
                   {"il n'y a pas de puce GPIO pinctrl-bcm2835", "eurochip --list-ports"}, {kDrivers}},
        RefusalCase{"gpio_not_a_chip", ChipRefusal("/dev/null", ENOTTY, nullptr, true), 1,
                   {"/dev/null n'est pas une puce GPIO"}},
        RefusalCase{"gpio_other", ChipRefusal("/dev/gpiochip0", ENXIO), 1, {"ouverture de /dev/gpiochip0 impossible"},
                   {kDrivers}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
