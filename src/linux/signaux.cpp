// A break or a termination request must not leave the card powered: the handler switches it
// off, then lets the signal end the process so that the caller sees what happened.
#include "plateforme.h"

#include <csignal>

static volatile sig_atomic_t portCarte;
static const int signauxFin[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void CouperCarte(int sig)
{
    // Supply, clock and reset low, as AlimOFF does, by whichever means is open.
    EcrirePort(portCarte, 0x00);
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
        // A signal ignored on entry (nohup, a background job) stays ignored: asked first, so
        // that it is never caught, not even for a moment.
        struct sigaction avant;
        if (sigaction(sig, nullptr, &avant) == 0 && avant.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
}
