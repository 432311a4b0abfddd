// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Waits measured on the monotonic clock, which no change of the date moves.

// Now, in microseconds.
long long Maintenant();

// Returns once Maintenant() >= instant, to the microsecond: a short wait is spun, not slept,
// since a sleep can overshoot by tens of microseconds.
void AttendreJusqua(long long instant);
