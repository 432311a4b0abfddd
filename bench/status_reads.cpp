// SPDX-License-Identifier: GPL-2.0-or-later
// N reads of the status register, nothing else: the cost of one emulated access, once divided.
// Runs only traced (under eurochip-sim, or the benchmark's bare tracer) and never asks for ports.
#include <cstdint>
#include <cstdlib>

int main(int argc, char** argv)
{
    const long n = argc > 1 ? atol(argv[1]) : 0;
    const uint16_t port = 0x379;
    for (long i = 0; i < n; i++) {
        uint8_t value;
        asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    }
    return 0;
}
