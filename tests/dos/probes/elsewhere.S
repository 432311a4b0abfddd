// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a port where the simulated PC has nothing: the first serial port's.
        .code16
        .text
        .globl  _start
_start:
        movw    $0x3F8, %dx
        movb    $0x04, %al
        outb    %al, %dx
        movw    $0x4C00, %ax
        int     $0x21
