// SPDX-License-Identifier: GPL-2.0-or-later
// No signal that can be caught may leave the card powered: the handlers switch it off and give
// the device's port back, then let the signal end or stop the process so that the caller sees
// what happened.
#include "plateforme.h"

#include "linux/port.h"

#include <cerrno>
#include <csignal>

// Every signal that can be caught and whose default action ends the process (signal(7)), the
// real-time ones besides; SIGPIPE is ignored during the read-out instead, so that a reader
// gone away is reported once the card is off. SIGALRM serves the claim of the port, which puts
// back the action it found, before this one is set.
static const int signauxFin[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM,
                                 SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR,    SIGSYS,  SIGTRAP, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV, SIGSTKFLT};
static const int signauxArret[] = {SIGTSTP, SIGTTIN, SIGTTOU};

static void Couper(int sig)
{
    // Supply, clock and reset low, as AlimOFF does, by whichever means is open, and the device's
    // port given back.
    SuspendreLecture(sig);
    // SA_RESETHAND put the default action back: the signal ends the process.
    raise(sig);
}

static void Arreter(int sig);

static void Poser(int sig, void (*gestionnaire)(int), int drapeaux)
{
    struct sigaction action = {};
    action.sa_handler = gestionnaire;
    sigfillset(&action.sa_mask);
    action.sa_flags = drapeaux;
    sigaction(sig, &action, nullptr);
}

// The card off and the port given back, then the stop itself by the default action; once
// continued, the handler is put back and the read-out's next access ends it.
static void Arreter(int sig)
{
    int erreur = errno;
    SuspendreLecture(sig);
    Poser(sig, SIG_DFL, 0);
    sigset_t signal;
    sigemptyset(&signal);
    sigaddset(&signal, sig);
    raise(sig); // pending while blocked here; delivered, and the process stopped, at the unblock
    sigprocmask(SIG_UNBLOCK, &signal, nullptr);
    Poser(sig, Arreter, SA_RESTART);
    errno = erreur;
}

// A signal ignored on entry (nohup, a background job) stays ignored: asked first, so that it
// is never caught, not even for a moment.
static void PoserFin(int sig)
{
    struct sigaction avant;
    if (sigaction(sig, nullptr, &avant) == 0 && avant.sa_handler != SIG_IGN)
        Poser(sig, Couper, SA_RESETHAND);
}

void ProtegerCarte(int)
{
    for (int sig : signauxFin)
        PoserFin(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        PoserFin(sig);
    for (int sig : signauxArret) {
        struct sigaction avant;
        if (sigaction(sig, nullptr, &avant) == 0 && avant.sa_handler != SIG_IGN)
            Poser(sig, Arreter, SA_RESTART);
    }
}
