// SPDX-License-Identifier: GPL-2.0-or-later
// The device's claim against a kernel played by a wrapped ioctl: a blocking claim cut short
// and tried again until the wait runs out, a holder that lets go hands over, an exclusive holder
// named. The "device" is a file of the test's own; no port is touched.
#include "linux/echeance.h"
#include "linux/noyau.h"
#include "linux/acces/peripherique.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// TickFirst: held, and the claim's first timer tick comes just before the request sleeps.
enum class Kernel { Free, Held, GivenBackAt, Exclusive, TickFirst };
Kernel kernel = Kernel::Free;
int givenBackAt; // Kernel::GivenBackAt: the claim during which the holder lets go
int reservations; // PPCLAIM requests seen
long longestBound; // the most time a claim had before its timer cut it short, in microseconds
int polls;         // the waits between two looks at the kernel's holder
void (*atFirstPoll)(); // run at the first of those waits

} // namespace

extern "C" int __real_usleep(useconds_t);

// The wait between two looks at the holder: counted, and what the holder does meanwhile.
extern "C" int __wrap_usleep(useconds_t microseconds)
{
    polls++;
    if (void (*now)() = atFirstPoll) {
        atFirstPoll = nullptr;
        now();
    }
    return __real_usleep(microseconds);
}

// Sleeps until a signal comes: the claim cut short, EINTR. Nothing else ends it.
static int SleepUntilASignal()
{
    for (;;) {
        timespec t = {3600, 0};
        if (nanosleep(&t, nullptr) != 0) {
            errno = EINTR;
            return -1;
        }
    }
}

// The kernel's PPCLAIM sleeps, interruptibly, until the port is free.
extern "C" int __wrap_ioctl(int, unsigned long request, ...)
{
    if (request != PPCLAIM)
        return 0;
    reservations++;
    itimerval timer;
    if (getitimer(ITIMER_REAL, &timer) == 0)
        longestBound = std::max(longestBound, long(timer.it_value.tv_sec * 1000000 + timer.it_value.tv_usec));
    if (kernel == Kernel::Exclusive) {
        errno = ENXIO;
        return -1;
    }
    if (kernel == Kernel::TickFirst) {
        // The tick held back until it is due, then handled before the sleep.
        sigset_t alarm, before, pending;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, &before);
        while (sigpending(&pending) != 0 || !sigismember(&pending, SIGALRM)) {
            timespec t = {0, 1000000};
            nanosleep(&t, nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return SleepUntilASignal();
    }
    if (kernel == Kernel::Held || (kernel == Kernel::GivenBackAt && reservations < givenBackAt))
        return SleepUntilASignal();
    return 0;
}

namespace {

struct Claim {
    int fd;
    Essai essai;
    double duration;
    std::string errors;
    bool leftOpen = false; // refused, it kept a descriptor open all the same
};

Claim TryClaim(int waitSeconds)
{
    char dir[] = "/tmp/eurochip-test-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/parport7";
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
    reservations = 0;
    longestBound = 0;
    polls = 0;
    Claim r;
    testing::internal::CaptureStderr();
    const int lowest = dup(0); // the lowest free descriptor, then
    close(lowest);
    long long start = Maintenant();
    r.fd = ReserverPeripherique(path.c_str(), waitSeconds, &r.essai);
    r.duration = (Maintenant() - start) / 1e6;
    if (r.fd < 0) {
        const int now = dup(0);
        r.leftOpen = now != lowest;
        close(now);
    }
    r.errors = testing::internal::GetCapturedStderr();
    if (r.fd >= 0)
        close(r.fd);
    unlink(path.c_str());
    rmdir(dir);
    return r;
}

TEST(DeviceClaim, FreeAtOnce)
{
    kernel = Kernel::Free;
    Claim r = TryClaim(10);
    EXPECT_GE(r.fd, 0);
    EXPECT_EQ(reservations, 1);
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(r.errors, "");
}

// To the end of the wait, and never for long in one request: the holder's own requests wait on
// the kernel's lock meanwhile. (A claim nothing cut short would never end: the test's timeout.)
TEST(DeviceClaim, HeldToTheEndOfTheWait)
{
    kernel = Kernel::Held;
    Claim r = TryClaim(1);
    EXPECT_FALSE(r.leftOpen) << "the device stays open after a refused claim";
    EXPECT_LT(r.fd, 0);
    EXPECT_EQ(r.essai.etat, Reservation::Echeance);
    EXPECT_GE(r.duration, 1.0);
    EXPECT_GT(longestBound, 0);
    EXPECT_LE(longestBound, 200000) << "a claim given more than 0.2 s";
    // Said once, at the first claim cut short; the kernel's file shows nobody for this "device".
    EXPECT_EQ(r.errors.rfind("eurochip : le port de /tmp/eurochip-test-", 0), 0u) << r.errors;
    EXPECT_NE(r.errors.find("/parport7 est occupé par un autre programme : attente de sa libération (au plus 1 s)\n"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1);
}

TEST(DeviceClaim, NoWaitOneShortClaim)
{
    kernel = Kernel::Held;
    Claim r = TryClaim(0);
    EXPECT_FALSE(r.leftOpen) << "the device stays open after a refused claim";
    EXPECT_EQ(r.essai.etat, Reservation::Echeance);
    EXPECT_EQ(reservations, 1);
    EXPECT_LE(longestBound, 10000) << "a claim given more than a moment";
    EXPECT_EQ(r.errors, "");
}

// The timer repeats: a tick that falls before the request still leaves one to cut it short.
TEST(DeviceClaim, ATickBeforeTheRequestStillBoundsIt)
{
    kernel = Kernel::TickFirst;
    Claim r = TryClaim(0);
    EXPECT_LT(r.fd, 0);
    EXPECT_EQ(r.essai.etat, Reservation::Echeance);
}

void Marker(int) {}

// The claim's timer and its SIGALRM handler are the claim's alone: afterwards, no timer runs and
// the handler is the one there before, whether the claim came through or not.
TEST(DeviceClaim, TheTimerAndTheAlarmsActionAreLeftAsTheyWere)
{
    for (Kernel k : {Kernel::Free, Kernel::Held}) {
        SCOPED_TRACE(k == Kernel::Free ? "claimed" : "cut short");
        struct sigaction marker = {}, saved, after;
        marker.sa_handler = Marker;
        marker.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &marker, &saved);
        kernel = k;
        TryClaim(0);
        sigaction(SIGALRM, &saved, &after);
        EXPECT_EQ(after.sa_handler, Marker);
        EXPECT_EQ(after.sa_flags & SA_RESTART, SA_RESTART);
        itimerval timer;
        ASSERT_EQ(getitimer(ITIMER_REAL, &timer), 0);
        EXPECT_EQ(timer.it_value.tv_sec + timer.it_value.tv_usec + timer.it_interval.tv_usec, 0) << "a timer left";
    }
}

// Cut short, claimed again, until the holder lets go during a claim: that one comes through.
TEST(DeviceClaim, GivenBackDuringTheWait)
{
    kernel = Kernel::GivenBackAt;
    givenBackAt = 3;
    Claim r = TryClaim(3600);
    EXPECT_GE(r.fd, 0);
    EXPECT_EQ(reservations, 3);
}

TEST(DeviceClaim, ExclusiveWithoutWaiting)
{
    kernel = Kernel::Exclusive;
    Claim r = TryClaim(10);
    EXPECT_FALSE(r.leftOpen) << "the device stays open after a refused claim";
    EXPECT_LT(r.fd, 0);
    EXPECT_EQ(r.essai.etat, Reservation::Exclusive);
    EXPECT_EQ(r.essai.erreur, ENXIO);
    EXPECT_EQ(reservations, 1);
    EXPECT_EQ(polls, 0);
}

TEST(DeviceClaim, FailedOpen)
{
    Essai essai;
    EXPECT_LT(ReserverPeripherique("/nonexistent/parport0", 10, &essai), 0);
    EXPECT_EQ(essai.etat, Reservation::Ouverture);
    EXPECT_EQ(essai.erreur, ENOENT);
}

// The kernel's own word on who holds the port, in a tree of the test's own in place of
// /proc/sys/dev/parport: parport7/devices/active, as the "device" parport7 is looked up.
class Holder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(mkdtemp(root), nullptr);
        ASSERT_EQ(system(("mkdir -p " + std::string(root) + "/parport7/devices").c_str()), 0);
        racineNoyau = root;
        kernel = Kernel::Free;
    }
    void TearDown() override
    {
        racineNoyau = "/proc/sys/dev/parport";
        ASSERT_EQ(system(("rm -rf " + std::string(root)).c_str()), 0);
    }
    char root[32] = "/tmp/eurochip-kernel-XXXXXX";

public:
    void Active(const char* who) { std::ofstream(std::string(root) + "/parport7/devices/active") << who << "\n"; }
};

TEST_F(Holder, NamedAtOnceThenWaitedForWithoutAClaim)
{
    Active("lp");
    Claim r = TryClaim(1);
    EXPECT_LT(r.fd, 0);
    EXPECT_EQ(r.essai.etat, Reservation::Occupee);
    EXPECT_STREQ(r.essai.detenteur, "lp");
    EXPECT_EQ(reservations, 0) << "no claim while the kernel shows it held";
    EXPECT_GE(r.duration, 1.0);
    EXPECT_NE(r.errors.find("/parport7 est occupé par « lp » : attente de sa libération (au plus 1 s)\n"),
              std::string::npos)
        << r.errors;
}

// The holder lets go during the wait, while the program waits to look again: the port is
// claimed after it, once.
TEST_F(Holder, HandsOverAtTheEnd)
{
    Active("ppdev0");
    static Holder* self;
    self = this;
    atFirstPoll = [] { self->Active("none"); };
    Claim r = TryClaim(3600);
    EXPECT_GE(r.fd, 0);
    EXPECT_EQ(reservations, 1);
    EXPECT_EQ(polls, 1);
    EXPECT_NE(r.errors.find("occupé par « ppdev0 » (un programme passant par /dev/parport0)"), std::string::npos)
        << r.errors;
}

TEST_F(Holder, FreeWithoutWaiting)
{
    Active("none");
    Claim r = TryClaim(0);
    EXPECT_GE(r.fd, 0);
    EXPECT_EQ(r.errors, "");
}

// The kernel's name of a holder is whole, however long, and never written past the buffer it is
// read into (a buffer of exactly that size, so that ASan sees one byte more).
TEST_F(Holder, ANameOfAnyLengthFitsItsBuffer)
{
    const std::string longest(DETENTEUR_MAX - 1, 'q');
    const struct {
        std::string active, named;
    } cases[] = {{"lp", "lp"}, {std::string(100, 'p'), std::string(100, 'p')}, {longest, longest},
                 {longest + "beyond", longest}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.active.size());
        Active(c.active.c_str());
        const std::unique_ptr<char[]> holder(new char[DETENTEUR_MAX]);
        ASSERT_TRUE(Detenteur(7, holder.get(), DETENTEUR_MAX));
        EXPECT_EQ(holder.get(), c.named);
    }
    // Through the claim, into what the messages name.
    Active(std::string(100, 'p').c_str());
    Claim r = TryClaim(0);
    EXPECT_EQ(r.essai.etat, Reservation::Occupee);
    EXPECT_EQ(r.essai.detenteur, std::string(100, 'p'));
}

} // namespace
