// SPDX-License-Identifier: GPL-2.0-or-later
// Entry of the .COM image: DOS loads it at 0x100 with CS = DS = ES = SS and SP near the top of
// the segment.
        .code16
        .section .demarrage, "ax"
        .globl  _start
_start:
        movzwl  %sp, %esp       // the compiled code addresses its stack through ESP
        cld
        movw    $__debut_bss, %di   // .bss is not in the file: zero it
        movw    $__fin_bss, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   main
        movb    $0x4c, %ah      // end with main's result as the exit status
        int     $0x21

        .section .note.GNU-stack, "", @progbits
