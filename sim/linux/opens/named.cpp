// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/opens/named.h"

#include "linux/opens/path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>

namespace sim {

std::vector<Fd> named_files(char* const* args)
{
    std::vector<Fd> named;
    for (; *args; args++) {
        const char* equals = (*args)[0] == '-' ? strchr(*args, '=') : nullptr;
        for (const char* path : {static_cast<const char*>(*args), equals ? equals + 1 : nullptr}) {
            struct stat node;
            Fd file(path && *path ? open(path, O_PATH | O_CLOEXEC) : -1);
            if (file && fstat(file.get(), &node) == 0 && S_ISREG(node.st_mode) && !is_named(named, node))
                named.push_back(std::move(file));
        }
    }
    return named;
}

Fd named_program(const char* path)
{
    Fd file(open(path, O_PATH | O_CLOEXEC));
    struct stat node;
    if (file && (fstat(file.get(), &node) != 0 || !S_ISREG(node.st_mode)))
        return errno = EACCES, Fd();
    return file;
}

bool is_named(const std::vector<Fd>& named, const struct stat& node)
{
    struct stat file;
    for (const Fd& one : named)
        if (fstat(one.get(), &file) == 0 && same_node(file, node))
            return true;
    return false;
}

} // namespace sim
