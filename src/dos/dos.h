// SPDX-License-Identifier: GPL-2.0-or-later
// The one MS-DOS service the C++ side calls (INT 21h), inline: no C library here. The others
// are called from the assembly files.
#pragma once

// AH=25h: points interrupt vector numero at a routine of this segment.
inline void DetournerInterruption(unsigned char numero, void (*routine)())
{
    asm volatile("int $0x21" : : "a"(0x2500 | numero), "d"(routine) : "memory");
}
