// ppdev requests: every one of the program's, whatever its fd, is answered here and never
// reaches the kernel; on the simulated device they drive the card like port instructions.
#include "faults.h"
#include "linux/record.h"
#include "linux/tracer.h"

#include <cstdint>
#include <cstdio>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ptrace.h>

namespace sim {

namespace {

struct Request {
    unsigned cmd;
    const char* name;
};

constexpr Request kRequests[] = {
    {PPSETMODE, "PPSETMODE"},   {PPRSTATUS, "PPRSTATUS"},     {PPRCONTROL, "PPRCONTROL"},
    {PPWCONTROL, "PPWCONTROL"}, {PPFCONTROL, "PPFCONTROL"},   {PPRDATA, "PPRDATA"},
    {PPWDATA, "PPWDATA"},       {PPCLAIM, "PPCLAIM"},         {PPRELEASE, "PPRELEASE"},
    {PPYIELD, "PPYIELD"},       {PPEXCL, "PPEXCL"},           {PPDATADIR, "PPDATADIR"},
    {PPNEGOT, "PPNEGOT"},       {PPWCTLONIRQ, "PPWCTLONIRQ"}, {PPCLRIRQ, "PPCLRIRQ"},
    {PPSETPHASE, "PPSETPHASE"}, {PPGETMODES, "PPGETMODES"},   {PPGETMODE, "PPGETMODE"},
    {PPGETPHASE, "PPGETPHASE"}, {PPGETFLAGS, "PPGETFLAGS"},   {PPSETFLAGS, "PPSETFLAGS"},
};

// PPGETTIME and PPSETTIME come in a size for each time layout: known by number alone.
constexpr unsigned kGetTime = 0x95, kSetTime = 0x96;

const char* request_name(unsigned cmd, char* buffer, size_t size)
{
    for (const Request& r : kRequests)
        if (r.cmd == cmd)
            return r.name;
    if ((cmd & 0xFF) == kGetTime || (cmd & 0xFF) == kSetTime)
        return (cmd & 0xFF) == kGetTime ? "PPGETTIME" : "PPSETTIME";
    snprintf(buffer, size, "0x%x", cmd);
    return buffer;
}

void record_request(Tracer& tracer, unsigned cmd, const char* name, int error)
{
    if (cmd == PPCLAIM || cmd == PPRELEASE) {
        record_device(tracer.session, cmd == PPCLAIM ? "claim" : "release", error);
        return;
    }
    char what[48];
    snprintf(what, sizeof what, "ioctl %s", name);
    record_device(tracer.session, what, error);
}

Next refuse_request(Tracer& tracer, const char* name, const char* why)
{
    char message[200];
    snprintf(message, sizeof message, "%s on the parallel port device: %s", name, why);
    tool_error(tracer.session, message);
    return Next::Fail;
}

} // namespace

Next on_device_ioctl(Tracer& tracer, const SyscallStop& stop)
{
    const unsigned cmd = unsigned(stop.args[1]);
    const uint64_t at = stop.args[2];
    // Any other request is the kernel's: a filter of the program's own stopped at it.
    if (_IOC_TYPE(cmd) != PP_IOCTL)
        return resume(tracer, stop.pid, PTRACE_CONT) ? Next::Go : Next::Fail;
    char buffer[16];
    const char* name = request_name(cmd, buffer, sizeof buffer);
    DeviceFd* device = find_device(tracer, stop.pid, int(stop.args[0]));
    int error = 0;
    bool signal_now = false;
    if (!device) {
        error = ENOTTY; // not a parallel port device
    } else if ((error = device_request_fault(tracer.session))) {
        // --fail-access: this request fails, doing nothing
    } else if (cmd == PPCLAIM && !device->claimed && claim_wait_us(tracer.session) > 0) {
        return wait_for_claim(tracer, stop, claim_wait_us(tracer.session));
    } else if (cmd == PPCLAIM) {
        error = device->claimed ? EINVAL : 0;
        device->claimed = true;
    } else if (cmd == PPEXCL) {
        error = device->claimed && !device->exclusive ? EINVAL : 0;
        if (!device->claimed)
            device->exclusive = true;
    } else if (cmd == PPSETMODE) {
        int mode;
        error = read_memory(stop.pid, at, &mode, sizeof mode) ? 0 : EFAULT;
        if (!error)
            device->mode = mode;
    } else if (cmd == PPGETMODE) {
        error = write_memory(stop.pid, at, &device->mode, sizeof device->mode) ? 0 : EFAULT;
    } else if (cmd == PPGETMODES) {
        const unsigned modes = PARPORT_MODE_PCSPP;
        error = write_memory(stop.pid, at, &modes, sizeof modes) ? 0 : EFAULT;
    } else if (!device->claimed) {
        error = EINVAL; // as the kernel: claim the port first
    } else if (cmd == PPRELEASE) {
        device->claimed = false;
    } else if (cmd == PPYIELD) {
        // Nobody else wants the port: it stays claimed.
    } else if (cmd == PPWDATA) {
        uint8_t value;
        if (!read_memory(stop.pid, at, &value, 1))
            error = EFAULT;
        else
            port_out(tracer.session, kPortData, value, &signal_now);
    } else if (cmd == PPRDATA || cmd == PPRSTATUS) {
        uint8_t value;
        port_in(tracer.session, cmd == PPRDATA ? kPortData : kPortStatus, &value, &signal_now);
        if (!write_memory(stop.pid, at, &value, 1))
            error = EFAULT;
    } else if (cmd == PPRCONTROL || cmd == PPWCONTROL || cmd == PPFCONTROL || cmd == PPDATADIR ||
               cmd == PPWCTLONIRQ) {
        return refuse_request(tracer, name,
                              "the card adapter has no control register (port 0x37a), it answers at "
                              "0x378 and 0x379 only");
    } else if (cmd == PPNEGOT || cmd == PPSETPHASE || cmd == PPGETPHASE || cmd == PPCLRIRQ ||
               cmd == PPGETFLAGS || cmd == PPSETFLAGS || (cmd & 0xFF) == kGetTime ||
               (cmd & 0xFF) == kSetTime) {
        return refuse_request(tracer, name, "not emulated (only the data and status registers are)");
    } else {
        error = ENOTTY; // the kernel's answer to a request it does not know
    }
    // A port access is in the trace already, as the same access by instruction.
    if (error || !(cmd == PPWDATA || cmd == PPRDATA || cmd == PPRSTATUS))
        record_request(tracer, cmd, name, error);
    // Queued while the tracee is stopped, taken as the call returns, before anything else.
    if (signal_now)
        signal_after_call(tracer, stop.pid);
    const bool answered = error ? answer(tracer, stop.pid, -error) : answer_zero(tracer, stop.pid, stop.syscall.compat);
    return answered ? Next::Go : Next::Fail;
}

} // namespace sim
