// SPDX-License-Identifier: GPL-2.0-or-later
// EUROCHIP.COM's own end at a read-back that differs (src/dos/messages.S, linked in): called as
// the compiled code calls it, for the port 0x378, 0xF0 written and 0x5A read back.
        .code16
        .section .demarrage, "ax"
        .globl  _start
_start:
        movzwl  %sp, %esp
        cld
        movl    $0x378, %eax
        movl    $0xF0, %edx
        movl    $0x5A, %ecx
        calll   _Z15RelectureFausseihh
        movw    $0x4C00, %ax    // not reached: it ends the program itself
        int     $0x21

        .section .note.GNU-stack, "", @progbits
