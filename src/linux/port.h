// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// For the signal handlers: the Linux port layer's async-signal-safe ways to switch the card off.

// One write of 0x00 to the data register, by whichever means is open.
void CouperCarte();

// The card off and the device's port given back before the process stops for sig; the
// read-out's next access then ends it with status 1.
void SuspendreLecture(int sig);
