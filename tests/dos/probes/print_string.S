// SPDX-License-Identifier: GPL-2.0-or-later
// Prints through INT 21h function 09h, which the simulator does not offer.
        .code16
        .text
        .globl  _start
_start:
        movb    $0x09, %ah
        movw    $texte, %dx
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
texte:  .ascii  "A$"
