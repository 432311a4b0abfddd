// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/devices/parport_sysctl.h"

#include "faults.h"
#include "session_state.h"

#include <cstring>

namespace sim {

namespace {

constexpr char kDirectory[] = "/proc/sys/dev/parport";
constexpr char kPort[] = "/proc/sys/dev/parport/parport0/";

} // namespace

ProcFile parport_sysctl_file(Session& session, const char* path, std::string* content)
{
    const size_t length = strlen(kDirectory);
    if (strncmp(path, kDirectory, length) != 0 || (path[length] != '\0' && path[length] != '/'))
        return ProcFile::Other;
    // Without the drivers there is no parport directory at all (--no-device names the GPIO
    // chip with --gpio).
    if ((session.options.no_device && !session.options.gpio) || strncmp(path, kPort, strlen(kPort)) != 0)
        return ProcFile::Missing;
    const char* name = path + strlen(kPort);
    if (strcmp(name, "base-addr") == 0) {
        // The base and the ECP registers' base, in decimal, as parport_pc writes them.
        *content = std::to_string(kPortData) + "\t" + std::to_string(kPortData + 0x400) + "\n";
        return ProcFile::File;
    }
    if (strcmp(name, "devices/active") == 0) {
        const char* holder = port_holder(session);
        *content = std::string(holder ? holder : "none") + "\n";
        return ProcFile::File;
    }
    return ProcFile::Missing;
}

} // namespace sim
