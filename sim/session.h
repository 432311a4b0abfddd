// SPDX-License-Identifier: GPL-2.0-or-later
// What every backend of eurochip-sim shares: the options and the hooks a backend (ptrace for
// Linux programs, Unicorn for DOS .COM images) calls for each port access and output write.
#pragma once

#include "gpio_adapter.h"
#include "pc_port.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace sim {

// Exit statuses of the tool itself.
constexpr int kExitToolFailure = 125;
constexpr int kExitCannotRun = 126;
constexpr int kExitNotFound = 127;

struct Options {
    const char* card_file = nullptr;  // --card; null: the built-in sample card
    bool no_card = false;             // --no-card
    bool quiet = false;               // --quiet: no summary at the end
    const char* trace_file = nullptr; // --trace
    const char* vcd_file = nullptr;   // --vcd: a waveform of the port
    bool refuse_port = false;         // --refuse-port
    bool no_device = false;           // --no-device: no /dev/parport0
    bool refuse_device = false;       // --refuse-device: opening it fails with EACCES
    int signal = 0;                   // --signal SIG@N: the signal number (SIGINT for a Ctrl-Break on DOS)
    long signal_after = 0;            // ... delivered right after the N-th port access (N >= 1)
    // Faults of the adapter and the port (see faults.h).
    bool no_adapter = false;          // --no-adapter: nothing plugged in, the status lines float
    bool no_port = false;             // --no-port: nothing at 0x378, reads give 0xff, writes vanish
    double bad_contact = 0;           // --bad-contact RATE[:SEED]: each bit presented flipped so often
    uint64_t bad_contact_seed = 0;
    long pull_out = 0;                // --pull-out N: the card leaves the adapter after N bits presented
    long busy_us = 0;                 // --busy SECONDS: another program holds /dev/parport0 so long
    long fail_access = 0;             // --fail-access N[:ERRNO]: the N-th ppdev request fails
    int fail_access_errno = EIO;
    bool trace_times = false;         // --trace-times: each trace line opens with the time
    bool gpio = false;                // --gpio: the adapter on the GPIO chip, the device options its
    GpioWiring gpio_wiring;           // --gpio-lines: how it is wired there
    char** program = nullptr;         // PROGRAM [ARG...], null-terminated
};

struct Session;

// Port access hooks, by instruction or for a ppdev request. Each returns false when the
// address is none of the simulated PC's parallel port (the backend then stops the run with a
// clear error and kExitToolFailure). On success, *signal_now is set when this access is the
// --signal point (and left as it was otherwise): the backend delivers options.signal right
// after it.
bool port_out(Session&, uint16_t port, uint8_t value, bool* signal_now);
bool port_in(Session&, uint16_t port, uint8_t* value, bool* signal_now);

// A read that the simulated kernel answers from its own copy of the register, for a ppdev
// request: traced as the read it stands for, the port left alone.
void port_in_copy(Session&, uint16_t port, uint8_t value, bool* signal_now);

// The kernel's PPCLAIM puts back the claimant's control register: no access of the program's,
// but the lines follow.
void restore_control(Session&, uint8_t control);

// With --gpio, the GPIO chip's lines as its hardware has them, and their levels now.
GpioLine gpio_line(const Session&, unsigned line);
bool gpio_line_level(const Session&, unsigned line);
// A line of the chip's in a new state.
struct GpioChange {
    unsigned line;
    GpioLine state;
};
// The chip's hardware takes these states at once (a request's, a reconfiguration's, a write of
// values) ...
void gpio_set_lines(Session&, const GpioChange* changes, size_t count);
// ... and the card then sees the lines' levels through the adapter.
void gpio_lines_settle(Session&);
// A write (set) or read of these lines' values, a bit for each offset: an access, counted as a
// port access is, with the lines' levels now.
void gpio_access(Session&, bool set, uint32_t lines, bool* signal_now);

// The program wrote these bytes to file descriptor (or DOS handle) fd: recorded in the trace.
void record_write(Session&, int fd, const uint8_t* bytes, size_t count);

// The program opened a simulated device (the parallel port's, the GPIO chip): the summary then
// speaks of the run, accesses or not.
void record_device_opened(Session&);

// The program ended: with exit status code, or killed by signal code when signalled.
void record_end(Session&, bool signalled, int code);

// One line of what the program asked of the port's system calls and what it got, or of what
// the simulated device did ("claim waits"), printf-style, without its newline.
void record_call(Session&, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Before each event that the trace keeps in order, catch_up(context) passes on what the
// program wrote so far; null: nothing to pass on any more.
void keep_writes_in_order(Session&, void (*catch_up)(void*), void* context);

// A termination signal came: the summary goes out only if stderr takes it at once.
void record_interrupted(Session&);

// Whether tool_error was called.
bool tool_failed(const Session&);

// Stops the run with a message on standard error ("eurochip-sim: ..."), printf-style; the
// caller then returns kExitToolFailure, which it returns too.
int tool_error(Session&, const char* format, ...) __attribute__((format(printf, 2, 3)));
void tool_verror(Session&, const char* format, va_list);

// Backends: run options.program and return the tool's exit status.
int run_linux(Session&, const Options&);
int run_dos(Session&, const Options&);

} // namespace sim
