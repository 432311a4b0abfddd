// SPDX-License-Identifier: GPL-2.0-or-later
// What the session hands its sinks (the trace, the waveform, the summary's counts), one event
// at a time in the program's order. A sink takes what it is given and calls nothing back.
#pragma once

#include "card.h"

#include <cstddef>
#include <cstdint>

namespace sim {

// The lines at one moment.
struct Levels {
    Contacts card;        // the card's supply, clock and reset contacts
    bool output = false;  // the line the card drives (low unpowered, or with no card)
    uint8_t data = 0x00;  // the data register, as the PC set it
    uint8_t control = 0x00; // the control register's kept bits
    bool busy = false;    // BUSY (pin 11), which the PC reads inverted as status bit 7
    uint8_t gpio = 0;     // the GPIO lines' levels, a bit for each of vcc, clk, rst and io
};

enum class Happening {
    Out,       // a port write: port, value
    In,        // a port read: port, value
    Lines,     // the lines after a change of the port's: levels, to_input
    Flip,      // a bad contact flipped the bit presented: bit
    PullOut,   // the card left the adapter
    Call,      // a system call for the port, or the device's doing: line
    GpioSet,   // a write of GPIO lines' values: gpio_lines, their gpio_levels then
    GpioGet,   // a read of them: gpio_lines, the gpio_levels read
    Write,     // the program wrote bytes to fd
    End,       // the program ended: signalled, code
    ToolError, // the simulator failed, with status code
};

struct SessionEvent {
    explicit SessionEvent(Happening what) : what(what) {}

    Happening what;
    long long time = 0;          // µs since the program's start
    uint16_t port = 0;
    uint8_t value = 0;
    Levels levels;
    bool to_input = false;       // the data lines turned to input by this change
    uint32_t gpio_lines = 0;     // a bit for each line's offset
    uint32_t gpio_levels = 0;
    size_t bit = 0;              // from 1
    const char* line = nullptr;  // one line, without its newline
    int fd = 0;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    bool signalled = false;
    int code = 0;
};

struct Sink {
    void (*take)(void* sink, const SessionEvent&) = nullptr;
    void* sink = nullptr;
    // Keeps the program's writes in order with the rest: what a backend relays goes in first.
    bool in_order = false;
};

} // namespace sim
