// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the parallel port's control register, where the adapter has nothing.
        .code16
        .text
        .globl  _start
_start:
        movw    $0x37A, %dx
        movb    $0x04, %al
        outb    %al, %dx
        movw    $0x4C00, %ax
        int     $0x21
