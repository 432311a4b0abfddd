// SPDX-License-Identifier: GPL-2.0-or-later
// The few MS-DOS services the program calls (INT 21h), as inline functions: no C library here.
#pragma once

// AH=40h: writes nombre bytes to a handle. Returns the count DOS wrote, -1 when it refused;
// a full disk shows as a short count, not as an error.
inline int EcrireDOS(int handle, const char* octets, int nombre)
{
    unsigned short ecrits;
    bool refus;
    asm volatile("int $0x21"
                 : "=a"(ecrits), "=@ccc"(refus)
                 : "a"(0x4000), "b"(handle), "c"(nombre), "d"(octets)
                 : "memory");
    return refus ? -1 : ecrits;
}

// AX=4400h: true when the handle is a character device (the console, a printer), false for a
// file or when DOS cannot say.
inline bool EstPeripherique(int handle)
{
    unsigned short info;
    int ax = 0x4400;
    bool refus;
    asm volatile("int $0x21" : "=d"(info), "=@ccc"(refus), "+a"(ax) : "b"(handle));
    return !refus && (info & 0x80);
}

// AH=25h: points interrupt vector numero at a routine of this segment.
inline void DetournerInterruption(unsigned char numero, void (*routine)())
{
    asm volatile("int $0x21" : : "a"(0x2500 | numero), "d"(routine) : "memory");
}

// AH=4Ch: ends the program with this exit status.
[[noreturn]] inline void TerminerDOS(unsigned char statut)
{
    asm volatile("int $0x21" : : "a"(0x4C00 | statut));
    __builtin_unreachable();
}
