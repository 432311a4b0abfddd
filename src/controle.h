// SPDX-License-Identifier: GPL-2.0-or-later
// The read-back check around the read-out: every access of the primitives goes through here,
// and each read-back of the data register is held against the value last written to it, at
// no extra access.
#pragma once

// The port base whose data register is checked, set by main.
extern int PortLPT;

void EcrirePort(int port, unsigned char valeur);
unsigned char LirePort(int port);
