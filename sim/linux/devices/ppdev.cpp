// SPDX-License-Identifier: GPL-2.0-or-later
// ppdev requests: every one of the program's, whatever its fd, is answered here and never
// reaches the kernel; on the simulated device they drive the card like port instructions.
#include "faults.h"
#include "language.h"
#include "linux/devices/parport_pc.h"
#include "linux/record.h"
#include "linux/loop/tracer.h"

#include <cstdint>
#include <cstdio>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

namespace sim {

namespace {

// A request on the simulated device, as its handler sees it.
struct Asked {
    Tracer& tracer;
    const Notice& notice;
    SimDevice& device;
    uint64_t at;             // the request's argument: where its byte or int is
    bool signal_now = false; // the --signal point was this access
    Result access = Result::Done;
};

// The handlers' answer: 0 or an errno value for the program.
using Handler = int (*)(Asked&);

int fault(Asked& call, Result access)
{
    call.access = access;
    return access == Result::Done ? 0 : EFAULT;
}

// The port is the claimant's again, with the control register it left at its release.
void take_claim(Tracer& tracer, SimDevice& device)
{
    device.claimed = true;
    device.registered = true;
    restore_state(tracer.session, tracer.parport, device.saved_control);
}

int claim(Asked& call)
{
    if (call.device.claimed)
        return EINVAL;
    take_claim(call.tracer, call.device);
    return 0;
}

// Too late once the device is registered, at its first claim, for as long as it is open.
int exclusive(Asked& call)
{
    if (call.device.registered)
        return call.device.exclusive ? 0 : EINVAL;
    call.device.exclusive = true;
    return 0;
}

int set_mode(Asked& call)
{
    int mode;
    const int error = fault(call, read_program(call.tracer, call.notice, call.at, &mode, sizeof mode));
    if (!error)
        call.device.mode = mode;
    return error;
}

int get_mode(Asked& call)
{
    return fault(call, write_program(call.tracer, call.notice, call.at, &call.device.mode, sizeof call.device.mode));
}

int get_modes(Asked& call)
{
    const unsigned modes = kernel_port_modes();
    return fault(call, write_program(call.tracer, call.notice, call.at, &modes, sizeof modes));
}

// The flags ppdev lets a program set: PP_FASTWRITE, PP_FASTREAD, PP_W91284PIC.
constexpr int kFlagMask = 0x1C;

int set_flags(Asked& call)
{
    int flags;
    const int error = fault(call, read_program(call.tracer, call.notice, call.at, &flags, sizeof flags));
    if (!error)
        call.device.flags = flags & kFlagMask;
    return error;
}

int get_flags(Asked& call)
{
    return fault(call, write_program(call.tracer, call.notice, call.at, &call.device.flags, sizeof call.device.flags));
}

int release(Asked& call)
{
    call.device.claimed = false;
    call.device.saved_control = call.tracer.parport.ctr;
    return 0;
}

int yield(Asked&)
{
    return 0; // nobody else wants the port: it stays claimed
}

int write_data(Asked& call)
{
    uint8_t value;
    const int error = fault(call, read_program(call.tracer, call.notice, call.at, &value, 1));
    if (!error)
        port_out(call.tracer.session, kPortData, value, &call.signal_now);
    return error;
}

int read_register(Asked& call, uint16_t port)
{
    uint8_t value;
    port_in(call.tracer.session, port, &value, &call.signal_now);
    return fault(call, write_program(call.tracer, call.notice, call.at, &value, 1));
}

int read_data(Asked& call)
{
    return read_register(call, kPortData);
}

int read_status(Asked& call)
{
    return read_register(call, kPortStatus);
}

// The kernel answers from its own copy of the register, never from the port.
int control_read(Asked& call)
{
    const uint8_t value = read_control(call.tracer.parport);
    port_in_copy(call.tracer.session, kPortControl, value, &call.signal_now);
    return fault(call, write_program(call.tracer, call.notice, call.at, &value, 1));
}

int control_write(Asked& call)
{
    uint8_t value;
    const int error = fault(call, read_program(call.tracer, call.notice, call.at, &value, 1));
    if (!error)
        write_control(call.tracer.session, call.tracer.parport, value, &call.signal_now);
    return error;
}

// Two bytes: the mask, then the value.
int control_frob(Asked& call)
{
    uint8_t pair[2];
    const int error = fault(call, read_program(call.tracer, call.notice, call.at, pair, sizeof pair));
    if (error)
        return error;
    Session& session = call.tracer.session;
    KernelPort& kernel = call.tracer.parport;
    if (pair[0] & kControlInput)
        data_direction(session, kernel, pair[1] & kControlInput, &call.signal_now);
    frob_control(session, kernel, pair[0] & kControlLines, pair[1] & kControlLines, &call.signal_now);
    return 0;
}

int direction(Asked& call)
{
    int input;
    const int error = fault(call, read_program(call.tracer, call.notice, call.at, &input, sizeof input));
    if (!error)
        data_direction(call.tracer.session, call.tracer.parport, input != 0, &call.signal_now);
    return error;
}

int negotiation(Asked& call)
{
    int mode;
    const int error = fault(call, read_program(call.tracer, call.notice, call.at, &mode, sizeof mode));
    if (error)
        return error;
    return negotiate(call.tracer.session, call.tracer.parport, &call.device.mode, mode, &call.signal_now);
}

constexpr const char* kNotEmulated =
    N_("not emulated (the simulated port has no interrupt line, and keeps no IEEE 1284 phase or timeout)");

struct Request {
    unsigned cmd;
    const char* name;
    bool needs_claim;       // before PPCLAIM it fails with EINVAL, as the kernel's does
    Handler handler;        // null: the run stops, with refusal
    const char* refusal;
    bool access = false;    // a port access, traced as the same access by instruction
};

constexpr Request kRequests[] = {
    {PPCLAIM, "PPCLAIM", false, claim, nullptr},
    {PPEXCL, "PPEXCL", false, exclusive, nullptr},
    {PPSETMODE, "PPSETMODE", false, set_mode, nullptr},
    {PPGETMODE, "PPGETMODE", false, get_mode, nullptr},
    {PPGETMODES, "PPGETMODES", false, get_modes, nullptr},
    {PPSETFLAGS, "PPSETFLAGS", false, set_flags, nullptr},
    {PPGETFLAGS, "PPGETFLAGS", false, get_flags, nullptr},
    {PPRELEASE, "PPRELEASE", true, release, nullptr},
    {PPYIELD, "PPYIELD", true, yield, nullptr},
    {PPWDATA, "PPWDATA", true, write_data, nullptr, true},
    {PPRDATA, "PPRDATA", true, read_data, nullptr, true},
    {PPRSTATUS, "PPRSTATUS", true, read_status, nullptr, true},
    {PPRCONTROL, "PPRCONTROL", true, control_read, nullptr, true},
    {PPWCONTROL, "PPWCONTROL", true, control_write, nullptr, true},
    {PPFCONTROL, "PPFCONTROL", true, control_frob, nullptr, true},
    {PPDATADIR, "PPDATADIR", true, direction, nullptr, true},
    {PPNEGOT, "PPNEGOT", true, negotiation, nullptr},
    {PPWCTLONIRQ, "PPWCTLONIRQ", true, nullptr, kNotEmulated},
    // ppdev answers these claimed or not.
    {PPSETPHASE, "PPSETPHASE", false, nullptr, kNotEmulated},
    {PPGETPHASE, "PPGETPHASE", false, nullptr, kNotEmulated},
    {PPCLRIRQ, "PPCLRIRQ", true, nullptr, kNotEmulated},
    // PPGETTIME and PPSETTIME come in a size for each time layout: known by number alone.
    {0x95, "PPGETTIME", true, nullptr, kNotEmulated},
    {0x96, "PPSETTIME", true, nullptr, kNotEmulated},
};

// Any other request of ppdev's type: EINVAL, claimed or not, ppdev's answer to one it does not
// know.
constexpr Request kUnknown = {0, nullptr, true, nullptr, nullptr};

const Request& find_request(unsigned cmd)
{
    for (const Request& r : kRequests)
        if (r.cmd == cmd || (r.cmd == _IOC_NR(cmd) && (r.cmd == 0x95 || r.cmd == 0x96)))
            return r;
    return kUnknown;
}

// A request that is no port access, or one that failed, in the trace.
void record_request(Session& session, unsigned cmd, const Request& request, int error)
{
    char traced[48];
    if (cmd == PPCLAIM || cmd == PPRELEASE)
        snprintf(traced, sizeof traced, "%s", cmd == PPCLAIM ? "claim" : "release");
    else if (request.name)
        snprintf(traced, sizeof traced, "ioctl %s", request.name);
    else
        snprintf(traced, sizeof traced, "ioctl 0x%x", cmd);
    record_device(session, traced, error);
}

} // namespace

Result on_ppdev(Tracer& tracer, const Notice& notice)
{
    const unsigned cmd = unsigned(notice.args[1]);
    const Request& request = find_request(cmd);
    bool failed;
    const Found found = find_file(tracer, notice, int(notice.args[0]), &failed);
    if (failed)
        return Result::Failed;
    SimDevice* device = found.kind == SimFile::Ppdev ? &tracer.listener.devices[found.index] : nullptr;
    // Not a parallel port device (no such fd: EBADF), or a request the kernel does not know.
    int error = found.error ? found.error : ENOTTY;
    bool signal_now = false;
    if (!device) {
        // on another file: ENOTTY, as the kernel's own drivers answer
    } else if (const int fault = tracer.options.gpio ? 0 : device_request_fault(tracer.session)) {
        error = fault; // --fail-access: this request fails, doing nothing (with --gpio, the chip's)
    } else if (cmd == PPCLAIM && !device->claimed && claim_wait_us(tracer.session) > 0) {
        // --busy: the claim sleeps until the other program lets go, or a signal comes
        record_call(tracer.session, "claim waits");
        error = wait_for_claim(tracer, notice);
        if (error < 0)
            return Result::Gone;
        if (!error)
            take_claim(tracer, *device);
    } else if (request.needs_claim && !device->claimed) {
        error = EINVAL;
    } else if (request.refusal) {
        tool_error(tracer.session, _("%s on the parallel port device: %s"), request.name, _(request.refusal));
        return Result::Failed;
    } else if (request.handler) {
        Asked asked{tracer, notice, *device, notice.args[2]};
        error = request.handler(asked);
        if (asked.access == Result::Gone || asked.access == Result::Failed)
            return asked.access;
        signal_now = asked.signal_now;
    } else {
        error = EINVAL;
    }
    if (error || !request.access)
        record_request(tracer.session, cmd, request, error);
    // Queued while the thread waits, taken as the call returns, before anything else: once
    // its call is taken, only SIGKILL interrupts the wait.
    if (signal_now)
        signal_after_call(tracer, notice.pid);
    return reply(tracer, notice, -error);
}

} // namespace sim
