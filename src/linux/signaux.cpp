// A break or a termination request must not leave the card powered: the handler switches it
// off, then lets the signal end the process so that the caller sees what happened.
#include "plateforme.h"

#include <csignal>

static volatile sig_atomic_t portCarte;
static const int signauxFin[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void CouperCarte(int sig)
{
    EcrirePort(portCarte, 0x00); // supply, clock and reset low, as AlimOFF does
    // SA_RESETHAND put the default action back: the signal ends the process.
    raise(sig);
}

void ProtegerCarte(int port)
{
    portCarte = port;
    struct sigaction action = {};
    action.sa_handler = CouperCarte;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int sig : signauxFin) {
        struct sigaction avant;
        sigaction(sig, &action, &avant);
        // A signal ignored on entry (nohup, a background job) stays ignored.
        if (avant.sa_handler == SIG_IGN)
            sigaction(sig, &avant, nullptr);
    }
}
