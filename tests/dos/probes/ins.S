// SPDX-License-Identifier: GPL-2.0-or-later
// Reads the status register by a string instruction, INSB to ES:DI.
        .code16
        .text
        .globl  _start
_start:
        movw    $0x379, %dx
        movw    $0x200, %di
        insb
        movw    $0x4C00, %ax
        int     $0x21
