// SPDX-License-Identifier: GPL-2.0-or-later
// The read-out under the simulator, for any build of the program: each build instantiates
// ReadOut with its own Program (see tests/under_sim/test_linux.cpp).
#pragma once

#include "program.h"

#include <gtest/gtest.h>

class ReadOut : public ::testing::TestWithParam<Program> {};
