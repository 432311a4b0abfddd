// A Ctrl-Break handler that switches the card off and returns by IRET: the program goes on
// where it was broken off.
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
        movw    $0x4C00, %ax
        int     $0x21
coupure:
        pushw   %ax
        pushw   %dx
        movw    $0x378, %dx
        xorb    %al, %al
        outb    %al, %dx
        popw    %dx
        popw    %ax
        iretw
