#include "backend.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace sim {

namespace {

// This executable's own directory: the backend is looked for beside it, never on PATH.
std::string own_directory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    path[length] = '\0';
    std::string directory(path);
    return directory.substr(0, directory.rfind('/') + 1);
}

} // namespace

int exec_dos_backend(Session& session, char** argv)
{
    const std::string directory = own_directory();
    if (directory.empty()) {
        tool_error(session, "cannot find the DOS backend: /proc/self/exe cannot be read");
        return kExitToolFailure;
    }
    // In the build tree it sits beside eurochip-sim; installed, in the libexec directory.
    const std::string beside = directory + "eurochip-sim-dos";
    const std::string installed = directory + EUROCHIP_SIM_DOS_FROM_BIN;
    execv(beside.c_str(), argv);
    const int beside_error = errno;
    execv(installed.c_str(), argv);
    if (errno == ENOENT && beside_error == ENOENT)
        tool_error(session,
                   "no DOS backend: eurochip-sim-dos is neither beside eurochip-sim in %s nor at %s (it "
                   "is built only where Unicorn is installed)", directory.c_str(), installed.c_str());
    else
        tool_error(session, "cannot run the DOS backend %s: %s", errno == ENOENT ? beside.c_str() : installed.c_str(),
                   strerror(errno == ENOENT ? beside_error : errno));
    return kExitToolFailure;
}

} // namespace sim
