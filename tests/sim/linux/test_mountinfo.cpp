// SPDX-License-Identifier: GPL-2.0-or-later
// The wall's reader of mountinfo: each line's mount point, decoded, from the root.
#include "linux/wall/mountinfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(Mountinfo, EachLinesMountPointDecodedFromTheRoot)
{
    const struct {
        const char* info;
        std::vector<std::string> points;
    } cases[] = {
        {"22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n", {""}},
        {"22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 0:5 / /dev rw - devtmpfs udev rw\n"
         "31 30 0:6 / /dev/pts rw - devpts devpts rw",
         {"", "dev", "dev/pts"}},
        // The kernel writes a space, a tab, a newline and a backslash as octal escapes.
        {"40 22 0:40 / /mnt/a\\040b\\011c\\012d\\134e rw - tmpfs t rw\n", {"mnt/a b\tc\nd\\e"}},
        // What is no escape of the kernel's stays as it is.
        {"40 22 0:40 / /mnt/x\\8 rw - tmpfs t rw\n41 22 0:41 / /mnt/y\\04 rw - tmpfs t rw\n", {"mnt/x\\8", "mnt/y\\04"}},
        // The root of a bind mount is not its mount point.
        {"50 22 8:1 /srv/data /data rw - ext4 /dev/sda1 rw\n", {"data"}},
        // Lines too short to name a mount point, and none at all.
        {"1 2 3:4 /\n\n", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::mount_points(c.info), c.points) << c.info;
}

TEST(Mountinfo, ThisProcesssOwnListsProc)
{
    const auto points = sim::mount_points();
    ASSERT_TRUE(points.has_value()) << strerror(errno);
    EXPECT_NE(std::find(points->begin(), points->end(), "proc"), points->end());
}

} // namespace
