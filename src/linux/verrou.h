// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A lock among eurochip processes on one port base, so that two direct read-outs never
// interleave their accesses: flock on /run/lock/eurochip-0x<base>.lock (the directory from
// EUROCHIP_LOCK_DIR when set), held until the end.

constexpr int VERROU_TENU = -2;

// Returns the locked descriptor (kept open), VERROU_TENU when another process holds the lock,
// or -1 when the lock file cannot be had at all (errno set): no lock, and nothing to wait for.
int Verrouiller(int base);
