// The port at 0x378 (888) with its upper range at 0x778 (1912), no driver using it.
#include "linux/proc_parport.h"

#include <cstring>

namespace sim {

std::string parport_proc_file(const Session&, const char* name)
{
    return strcmp(name, "base-addr") == 0 ? "888\t1912\n" : "none\n";
}

} // namespace sim
