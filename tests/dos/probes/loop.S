// SPDX-License-Identifier: GPL-2.0-or-later
// Never ends.
        .code16
        .text
        .globl  _start
_start:
        jmp     _start
