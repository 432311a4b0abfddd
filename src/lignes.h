// SPDX-License-Identifier: GPL-2.0-or-later
// The card's lines on the parallel port: supply on data bits 4-7, clock on bit 1, reset on
// bit 2; the card's output on status bit 7.
#pragma once

void AlimON(int port);
void AlimOFF(int port);
void Horloge(int port, int bit);
void RAZ_UP(int port, int bit);
char LireSortie(int port);
