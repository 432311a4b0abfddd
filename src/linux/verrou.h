// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A lock among eurochip processes on one port base, so that two direct read-outs never
// interleave their accesses: flock on /run/lock/eurochip-0x<base>.lock (the directory from
// EUROCHIP_LOCK_DIR when set), held until the end.

constexpr int VERROU_TENU = -2;  // another process holds it
constexpr int VERROU_AUTRE = -3; // something other than a regular file is in its place

// Returns the locked descriptor (kept open), VERROU_TENU, VERROU_AUTRE, or -1 when the lock
// file cannot be had otherwise (errno set); the file's path into chemin, for the messages.
// Without the lock a read-out does not start.
int Verrouiller(int base, char* chemin, int taille);
