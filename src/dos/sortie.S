// SPDX-License-Identifier: GPL-2.0-or-later
// Standard output on MS-DOS as a text stream (CR LF; unbuffered on a device, a 512-byte buffer
// for a file) and standard error, in assembly for a small image; the C++ seam's mangled
// entry points, the compiled code's convention (more in doc/internals.md).
        .code16
        .text

// OuvrirSortie(): AX=4400h on handle 1; a character device has bit 7 of DX set.
        .globl  _Z12OuvrirSortiev
_Z12OuvrirSortiev:
        pushw   %bx
        movw    $0x4400, %ax
        movw    $1, %bx
        int     $0x21
        popw    %bx
        jc      1f              // DOS cannot say: a file
        andb    $0x80, %dl
        movb    %dl, peripherique
1:      retl

// EcrireCaractere(char c): a line feed goes out as CR LF.
        .globl  _Z15EcrireCaracterec
_Z15EcrireCaracterec:
        cmpb    $'\n', %al
        jne     1f
        pushw   %ax
        movb    $'\r', %al
        call    Sortir
        popw    %ax
1:      call    Sortir
        retl

// One byte into the buffer; out at once on a device, or when the buffer is full.
Sortir:
        pushw   %bx
        movw    rempli, %bx
        movb    %al, tampon(%bx)
        incw    %bx
        movw    %bx, rempli
        popw    %bx
        cmpb    $0, peripherique
        jne     Vider
        cmpw    $512, rempli
        je      Vider
        ret

// AH=40h on handle 1 with what the buffer holds; a refusal or a short count (a full disk)
// is remembered.
Vider:
        movw    rempli, %cx
        jcxz    2f
        movw    $tampon, %dx
        pushw   %bx
        movw    $1, %bx
        movb    $0x40, %ah
        int     $0x21
        popw    %bx
        jc      1f
        cmpw    %ax, %cx
        je      3f
1:      movb    $1, echec
3:      movw    $0, rempli
2:      ret

// FermerSortie(): the rest of the buffer; false, having said so, when any of it failed.
        .globl  _Z12FermerSortiev
_Z12FermerSortiev:
        call    Vider
        cmpb    $0, echec
        je      1f
        movw    $message, %dx
        movw    $fin_message - message, %cx
        call    EcrireErreur
1:      movb    echec, %al
        xorb    $1, %al
        retl

// DX: a text of CX bytes, to standard error.
        .globl  EcrireErreur
EcrireErreur:
        pushw   %bx
        movw    $2, %bx
        movb    $0x40, %ah
        int     $0x21
        popw    %bx
        ret

        .section .rodata
message:
        .ascii  "eurochip : le listage n'a pas pu etre ecrit en entier sur la sortie standard\r\n"
fin_message:

        .bss
tampon: .skip   512
rempli: .skip   2
peripherique: .skip 1
echec:  .skip   1

        .section .note.GNU-stack, "", @progbits
