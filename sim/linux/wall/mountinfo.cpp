// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/wall/mountinfo.h"

#include "linux/fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

std::vector<std::string> mount_points(std::string_view info)
{
    std::vector<std::string> points;
    for (size_t line = 0; line < info.size();) {
        const size_t end = std::min(info.find('\n', line), info.size());
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...
        size_t field = line;
        for (int skip = 0; skip < 4 && field < end; skip++)
            field = std::min(info.find(' ', field + 1), end);
        std::string point;
        for (size_t c = field + 1; c < end && info[c] != ' '; c++) {
            if (info[c] == '\\' && c + 3 < end && info[c + 1] >= '0' && info[c + 1] <= '3' && info[c + 2] >= '0' &&
                info[c + 2] <= '7' && info[c + 3] >= '0' && info[c + 3] <= '7') {
                point += char((info[c + 1] - '0') << 6 | (info[c + 2] - '0') << 3 | (info[c + 3] - '0'));
                c += 3;
            } else {
                point += info[c];
            }
        }
        if (field < end) {
            while (!point.empty() && point.front() == '/')
                point.erase(0, 1);
            points.push_back(point);
        }
        line = end + 1;
    }
    return points;
}

std::optional<std::vector<std::string>> mount_points()
{
    std::string info;
    const Fd file(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    for (size_t have = 0;;) {
        info.resize(have + 16384);
        const ssize_t got = read(file.get(), info.data() + have, info.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0) {
            info.resize(have);
            break;
        }
        have += size_t(got);
    }
    return mount_points(info);
}

} // namespace sim
