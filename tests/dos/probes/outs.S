// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the data register by a string instruction, REP OUTSB from DS:SI, once.
        .code16
        .text
        .globl  _start
_start:
        movw    $0x378, %dx
        movw    $byte, %si
        movw    $1, %cx
        rep outsb
        movw    $0x4C00, %ax
        int     $0x21
byte:   .byte   0xF0
