// SPDX-License-Identifier: GPL-2.0-or-later
#include "result.h"

#include "runner.h"

#include <gtest/gtest.h>
#include <sstream>

Json read_back(const std::string& object)
{
    const runner::Result python = runner::run({PYTHON3, RESULT_CHECK, RESULT_SCHEMA, object});
    EXPECT_EQ(python.status, 0) << python.err << object;
    std::istringstream lines(python.out);
    Json j;
    for (std::string* field : {&j.keys, &j.format, &j.version, &j.bits, &j.hex, &j.reads, &j.unstable, &j.verdict,
                               &j.means, &j.compared, &j.different, &j.error, &j.message}) {
        std::string shown;
        std::getline(lines, shown);
        for (size_t i = 0; i < shown.size(); i++)
            *field += shown[i] == '\\' && i + 1 < shown.size() ? (shown[++i] == 'n' ? '\n' : shown[i]) : shown[i];
    }
    EXPECT_EQ(j.format, "eurochip-result");
    EXPECT_EQ(j.version, "2");
    return j;
}
