// SPDX-License-Identifier: GPL-2.0-or-later
// What MS-DOS says on standard error about the card, in short texts: the image must stay
// under 1 KiB. In assembly, with the compiled code's convention (see sortie.S).
        .code16
        .text

// RelectureFausse(int port, unsigned char ecrit, unsigned char lu): the card off at once,
// both values in the text, and the end with ERRORLEVEL 3. Nothing is given back.
        .globl  _Z15RelectureFausseihh
_Z15RelectureFausseihh:
        xchgw   %ax, %dx        // DX: the port, AL: the value written
        movb    %al, %ah
        xorb    %al, %al
        outb    %al, %dx
        movb    %ah, %al
        movw    $ecrit, %di
        call    Hexa
        movb    %cl, %al
        movw    $lu, %di
        call    Hexa
        movw    $relecture, %dx
        movw    $fin_relecture - relecture, %cx
        call    EcrireErreur
        movw    $0x4c03, %ax
        int     $0x21

// AL as two hexadecimal digits at DI.
Hexa:
        pushw   %ax
        shrb    $4, %al
        call    1f
        popw    %ax
1:      andb    $15, %al
        cmpb    $10, %al        // 0-9 -> '0'-'9', 10-15 -> 'A'-'F'
        sbbb    $0x69, %al
        das
        stosb
        ret

// DireCarteMuette(char chiffre): every bit read was chiffre.
        .globl  _Z15DireCarteMuettec
_Z15DireCarteMuettec:
        movb    %al, chiffre
        movw    $muette, %dx
        movw    $fin_muette - muette, %cx
        call    EcrireErreur
        retl

        .data
relecture:
        .ascii  "eurochip : 378 ecrit "
ecrit:  .ascii  "00 lu "
lu:     .ascii  "00\r\n"
fin_relecture:
muette: .ascii  "eurochip : que des "
chiffre: .ascii "1, pas de carte ?\r\n"
fin_muette:

        .section .note.GNU-stack, "", @progbits
