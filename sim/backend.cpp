// SPDX-License-Identifier: GPL-2.0-or-later
#include "backend.h"

#include "language.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace sim {

namespace {

// This executable's own directory, with its final '/': the backend is looked for from there,
// never on PATH. Empty when /proc is not mounted.
std::string own_directory()
{
    std::error_code error;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error || path.empty())
        return "";
    return path.substr(0, path.rfind('/') + 1);
}

int cannot_run(Session& session, const std::string& message)
{
    return tool_error(session, "%s", message.c_str());
}

} // namespace

int exec_dos_backend(Session& session, char** argv)
{
    const std::string directory = own_directory();
    if (directory.empty()) {
        // No /proc: only the place it was installed in is known.
        execv(EUROCHIP_SIM_DOS_INSTALLED, argv);
        if (errno == ENOENT)
            return cannot_run(session, formatted(_("no DOS backend: eurochip-sim-dos is not at %s, and without /proc "
                                                   "eurochip-sim cannot look beside itself (Debian's package "
                                                   "eurochip-sim-dos installs it; a build makes it only where Unicorn "
                                                   "is installed)"),
                                                 EUROCHIP_SIM_DOS_INSTALLED));
        return cannot_run(session,
                          formatted(_("cannot run the DOS backend %s: %s"), EUROCHIP_SIM_DOS_INSTALLED, strerror(errno)));
    }
    // In the build tree it sits beside eurochip-sim; installed, in the libexec directory.
    const std::string beside = directory + "eurochip-sim-dos";
    const std::string installed = directory + EUROCHIP_SIM_DOS_FROM_BIN;
    execv(beside.c_str(), argv);
    const int beside_error = errno;
    execv(installed.c_str(), argv);
    if (errno == ENOENT && beside_error == ENOENT)
        return cannot_run(session, formatted(_("no DOS backend: eurochip-sim-dos is neither beside eurochip-sim in %s "
                                               "nor at %s (Debian's package eurochip-sim-dos installs it; a build "
                                               "makes it only where Unicorn is installed)"),
                                             directory.c_str(), installed.c_str()));
    return cannot_run(session, formatted(_("cannot run the DOS backend %s: %s"),
                                         (errno == ENOENT ? beside : installed).c_str(),
                                         strerror(errno == ENOENT ? beside_error : errno)));
}

} // namespace sim
