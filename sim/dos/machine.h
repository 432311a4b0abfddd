// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated PC that runs a DOS .COM: one 64 KiB segment in 16-bit real mode under Unicorn.
// Shared by the run (dos/machine.cpp) and the DOS services (dos/int21.cpp).
#pragma once

#include "session.h"

#include <cstdint>
#include <unicorn/unicorn.h>

namespace sim::dos {

constexpr uint16_t kSegment = 0x1000;      // where "DOS" loads the program; any would do
constexpr uint64_t kBase = kSegment * 16;  // linear address of the segment
constexpr uint64_t kSize = 0x10000;
constexpr uint16_t kImage = 0x100;         // the image follows its PSP
constexpr uint16_t kBreakReturn = 0x50;    // in the PSP: where a Ctrl-Break handler returns to
constexpr uint16_t kDosSegment = 0xF000;   // DOS's own vectors point here, outside the memory

struct Machine {
    Session& session;
    const Options& options;
    uc_engine* uc = nullptr;

    // Once a hook has asked Unicorn to stop, the rest of the translated block still runs:
    // what it does is ignored.
    bool stopping = false;
    int status = 0; // the tool's exit status, valid once stopping
    uint64_t instruction = 0; // linear address of the instruction running

    uint16_t vector_segment[256] = {};
    uint16_t vector_offset[256] = {};

    // A PC written from a hook is overridden by the instruction that then runs: a break is
    // given, and its handler's return taken, with the emulation paused between two instructions.
    enum class Pause { none, deliver_break, break_returned } pause = Pause::none;

    // The keyboard's break flag: set at the --signal point, seen by DOS at the program's next
    // INT 21h call, which then runs INT 23h first.
    bool break_pending = false;
    bool in_break = false;      // the program's INT 23h handler is running
    uint16_t break_sp = 0;      // SP before the interrupt frame was pushed
    uint16_t saved_cs = 0, saved_ip = 0, saved_flags = 0; // the INT 21h to restart
};

uint16_t reg(Machine&, int id);
void set_reg(Machine&, int id, uint16_t value);

// Ends the run: the program exited (or was broken off), or the tool gives up with a message.
void end_program(Machine&, bool signalled, int code);
void fail(Machine&, const char* format, ...) __attribute__((format(printf, 2, 3)));

// An INT instruction (or a CPU exception) intno; only INT 21h is answered.
void interrupt(Machine&, uint32_t intno);

} // namespace sim::dos
