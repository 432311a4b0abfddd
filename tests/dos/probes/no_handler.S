// SPDX-License-Identifier: GPL-2.0-or-later
// No Ctrl-Break handler of its own: DOS's ends the program at its first call, card powered.
        .code16
        .text
        .globl  _start
_start:
        movw    $0x378, %dx
        movb    $0xF0, %al
        outb    %al, %dx
        movw    $0x4400, %ax
        movw    $1, %bx
        int     $0x21
        movw    $0x378, %dx
        movb    $0x00, %al
        outb    %al, %dx
        movw    $0x4C00, %ax
        int     $0x21
