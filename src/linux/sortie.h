// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A read-out cut short: ends the line of a listing that a terminal already shows in part, so
// that the message after it starts on a line of its own. Returns whether any of it was shown.
bool CouperListage();

// The read-back check has ended the read-out: with --format json the object still goes out,
// its verdict "no-port" and no bits.
void SortieSansPort();

// The port could not be had, or the read-out ended early (status 1): with --format json, the
// error object, its cause one word ("refused", "busy", "failed", "interrupted").
void SortieEchec(const char* cause);
