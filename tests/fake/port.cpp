// SPDX-License-Identifier: GPL-2.0-or-later
#include "port.h"

#include "plateforme.h"

#include <csignal>
#include <getopt.h>
#include <unistd.h>

namespace fake {

Settings settings;
std::vector<Event> journal;
unsigned char data;
int base;
int accesses;

void Reset()
{
    settings = Settings{};
    journal.clear();
    data = 0;
    base = 0x378;
    accesses = 0;
    PortLPT = 0;
}

bool IsAccess(const Event& e)
{
    return e.kind == Kind::Write || e.kind == Kind::ReadBack || e.kind == Kind::Status;
}

std::vector<Event> Accesses()
{
    std::vector<Event> a;
    for (const Event& e : journal)
        if (IsAccess(e))
            a.push_back(e);
    return a;
}

std::string Written()
{
    std::string s;
    for (const Event& e : journal)
        if (e.kind == Kind::Character)
            s += static_cast<char>(e.value);
    return s;
}

void Record(Event e)
{
    journal.push_back(e);
    if (settings.journalFd >= 0 && write(settings.journalFd, &e, sizeof e) != sizeof e)
        _exit(99);
}

static int statusReads;

static void Accesses(Event e)
{
    if (settings.witness)
        settings.witness();
    Record(e);
    if (++accesses == settings.signalAfter && settings.signal)
        raise(settings.signal);
}

} // namespace fake

using namespace fake;

int RunEurochip(std::vector<std::string> arguments)
{
    // Kept until the next run, as a process keeps its argv: the choice points into it.
    static std::vector<std::string> words;
    static std::vector<char*> argv;
    words = std::move(arguments);
    words.insert(words.begin(), "eurochip");
    argv.clear();
    for (std::string& m : words)
        argv.push_back(m.data());
    argv.push_back(nullptr);
    optind = 0; // getopt starts again from the first word
    try {
        return eurochip_main(static_cast<int>(words.size()), argv.data());
    } catch (const End& end) {
        return end.status;
    }
}

bool OuvrirPort(int port)
{
    Record({Kind::Open, port, 0});
    statusReads = 0;
    base = port;
    return !settings.refuse;
}

void FermerPort()
{
    Record({Kind::Close, 0, 0});
}

void EcrireOctet(int port, unsigned char value)
{
    if (port == base)
        data = value;
    Accesses({Kind::Write, port, value});
}

unsigned char LireOctet(int port)
{
    unsigned char value = 0xFF; // nothing answers at other ports
    Kind kind = Kind::Status;
    if (port == base) {
        value = settings.readBack ? settings.readBack(data, accesses) : data;
        kind = Kind::ReadBack;
    } else if (port == base + 1) {
        // A high line shows as a clear bit 7, as on a PC's BUSY input.
        bool high = settings.card[statusReads++ % settings.card.size()] == '1';
        value = (high ? 0x00 : 0x80) | (settings.otherBits & 0x7F);
    }
    Accesses({kind, port, value});
    return value;
}

void RelectureFausse(int port, unsigned char written, unsigned char readValue)
{
    Record({Kind::WrongReadBack, written, readValue});
    EcrireOctet(port, 0x00);
    throw End{3};
}

void CouperCarte()
{
    EcrireOctet(base, 0x00);
}

void SuspendreLecture(int)
{
    CouperCarte();
}
