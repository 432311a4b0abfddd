/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Flat .COM image: code and data from offset 0x100 of the program's one segment; .bss after
   them, outside the file. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : { *(.demarrage) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __debut_bss = .;
        *(.bss .bss.* COMMON)
        __fin_bss = .;
    }
    /* Room for the stack, which DOS starts at the top of the segment. */
    ASSERT(__fin_bss <= 0xF000, "EUROCHIP.COM : plus de place pour la pile")
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
