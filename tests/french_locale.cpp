// SPDX-License-Identifier: GPL-2.0-or-later
// The unit tests check the program's messages in French: its catalogue from the build tree, in
// a French locale, chosen before any test runs (LireOptions chooses again from the same).
#include "linux/langue.h"

#include <cstdlib>

namespace {

const bool kFrench = [] {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANGUAGE", "fr", 1);
    setenv("EUROCHIP_LOCALEDIR", EUROCHIP_BUILD_LOCALEDIR, 1);
    ChoisirLangue();
    return true;
}();

} // namespace
