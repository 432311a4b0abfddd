// SPDX-License-Identifier: GPL-2.0-or-later
// Asks the BIOS (INT 10h) to print a character: no DOS call.
        .code16
        .text
        .globl  _start
_start:
        movw    $0x0E41, %ax
        int     $0x10
        movw    $0x4C00, %ax
        int     $0x21
