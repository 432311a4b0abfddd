#pragma once

#include <cstddef>

// The message for a refused port: the port, the system's reason (erreur is an errno value) and
// what to do. privilegie: the process held CAP_SYS_RAWIO when it was refused.
void MessageRefus(char* message, size_t taille, int port, int erreur, bool privilegie);
