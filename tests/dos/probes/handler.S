// SPDX-License-Identifier: GPL-2.0-or-later
// Powers the card, moves the clock, prints "A", exits 0. Its Ctrl-Break handler switches the
// card off and returns as the command tail's first letter says: i IRET, r RETF carry clear,
// c RETF carry set, 2 RETF 2 carry set, s exit 3 itself; l never returns.
        .code16
        .text
        .globl  _start
_start:
        movw    $0x2523, %ax
        movw    $coupure, %dx
        int     $0x21
        movw    $0x378, %dx
        movb    $0xF0, %al
        outb    %al, %dx
        movb    $0xF2, %al
        outb    %al, %dx
        movw    $0x4000, %ax
        movw    $1, %bx
        movw    $1, %cx
        movw    $texte, %dx
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
texte:  .ascii  "A"

coupure:
        pushw   %ax
        pushw   %dx
        movw    $0x378, %dx
        xorb    %al, %al
        outb    %al, %dx
        popw    %dx
        popw    %ax
        cmpb    $'i', 0x82
        je      1f
        cmpb    $'r', 0x82
        je      2f
        cmpb    $'c', 0x82
        je      3f
        cmpb    $'2', 0x82
        je      4f
        cmpb    $'l', 0x82
        je      5f
        movw    $0x4C03, %ax
        int     $0x21
1:      iretw
2:      clc
        lretw
3:      stc
        lretw
4:      stc
        lretw   $2
5:      jmp     5b
