// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-C or Ctrl-Break must not leave the card powered. DOS calls INT 23h when it sees one; ours
// switches the card off and asks DOS to end the program as broken off. DOS puts its own vector
// back when the program ends.
#include "plateforme.h"

#include "dos/dos.h"

// Read by the handler, which knows nothing of the C++ side.
static volatile unsigned short portCarte asm("portCarte") __attribute__((used));

extern "C" void CouperCarte();

// One write of 0x00 to the data register, as AlimOFF does. RETF with the carry set (the flags
// left on the stack) tells DOS to abort the program; every register used is put back.
asm(R"(
        .pushsection .text
        .code16
CouperCarte:
        pushw   %ax
        pushw   %dx
        movw    %cs:portCarte, %dx
        xorb    %al, %al
        outb    %al, %dx
        popw    %dx
        popw    %ax
        stc
        lretw
        .code16gcc
        .popsection
)");

void ProtegerCarte(int port)
{
    portCarte = port;
    DetournerInterruption(0x23, CouperCarte);
}
