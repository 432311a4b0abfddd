// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/echeance.h"

#include <cerrno>
#include <ctime>

long long Maintenant()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

void AttendreJusqua(long long instant)
{
    // Sleep through all but the last 2 ms, then watch the clock.
    long long reste = instant - Maintenant();
    if (reste > 2000) {
        long long reveil = instant - 2000;
        timespec t = {static_cast<time_t>(reveil / 1000000), static_cast<long>(reveil % 1000000 * 1000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
        }
    }
    while (Maintenant() < instant) {
    }
}
