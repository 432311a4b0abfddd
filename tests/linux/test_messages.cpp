// SPDX-License-Identifier: GPL-2.0-or-later
// The Linux program's messages, as the user reads them.
#include "linux/messages.h"

#include <gtest/gtest.h>

namespace {

// The Linux words for it: the port, the means, both values, what to look at.
TEST(ReadBack, TheMessageNamesThePortTheValuesAndTheCauses)
{
    struct {
        int base;
        const char* path;
        const char* expected;
    } cases[] = {
        {0x278, "/dev/parport1",
         "eurochip : le registre de données du port 0x278 (par /dev/parport1) a relu 0xff au lieu de 0xf0 écrit : "
         "rien ne répond à cette adresse, ou le port est réglé en EPP ou ECP dans le setup du BIOS au lieu de SPP "
         "(normal, compatible) ; carte mise hors tension, pas de listage\n"},
        {0xd010, nullptr, "eurochip : le registre de données du port 0xd010 a relu 0xff au lieu de 0xf0 écrit : "},
    };
    for (auto c : cases) {
        testing::internal::CaptureStderr();
        DireRelectureFausse(c.base, c.path, 0xF0, 0xFF);
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(c.expected, 0), 0u);
    }
}

} // namespace
