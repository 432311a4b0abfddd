// The simulated PC's parallel port device, /dev/parport0 (ppdev over parport_pc, at 0x378):
// opens of any parallel port or printer device are answered here, never by a real device, and
// every ppdev ioctl, whatever its fd, is answered here and never reaches the kernel.
#include "linux_record.h"
#include "linux_tracer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/user.h>

namespace sim {

namespace {

constexpr unsigned kPpdevMajor = 99;   // the kernel's ppdev
constexpr unsigned kPrinterMajor = 6;  // the kernel's lp, which drives the same port
constexpr long kAtFdcwd = AT_FDCWD;
constexpr size_t kRedZone = 128;

enum class Device { None, Port0, OtherPort, Printer };

bool read_memory(pid_t pid, uint64_t address, void* into, size_t size)
{
    iovec local{into, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == ssize_t(size);
}

bool write_memory(pid_t pid, uint64_t address, const void* from, size_t size)
{
    iovec local{const_cast<void*>(from), size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return process_vm_writev(pid, &local, 1, &remote, 1, 0) == ssize_t(size);
}

// The NUL-terminated string at address, read a page at most at a time; false when it cannot
// be read or is too long for a path (the kernel then refuses the call itself).
bool read_path(pid_t pid, uint64_t address, char* into, size_t size)
{
    size_t have = 0;
    while (have < size) {
        const size_t page_left = 4096 - ((address + have) & 4095);
        const size_t chunk = std::min(page_left, size - have);
        if (!read_memory(pid, address + have, into + have, chunk))
            return false;
        if (memchr(into + have, '\0', chunk))
            return true;
        have += chunk;
    }
    return false;
}

// Where the tracee's path leads, seen from the tracer: through its root, its cwd or dirfd.
bool tracee_view(char* into, size_t size, pid_t pid, long dirfd, const char* path)
{
    int n;
    if (path[0] == '/')
        n = snprintf(into, size, "/proc/%d/root%s", int(pid), path);
    else if (dirfd == kAtFdcwd)
        n = snprintf(into, size, "/proc/%d/cwd/%s", int(pid), path);
    else
        n = snprintf(into, size, "/proc/%d/fd/%ld/%s", int(pid), dirfd, path);
    return n > 0 && size_t(n) < size;
}

bool all_digits(const char* text)
{
    if (!*text)
        return false;
    for (; *text; text++)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

Device classify_path(pid_t pid, long dirfd, const char* path)
{
    char view[PATH_MAX + 64];
    if (!*path || !tracee_view(view, sizeof view, pid, dirfd, path))
        return Device::None;
    struct stat node;
    if (stat(view, &node) == 0) {
        // A real node of the drivers, wherever it sits and whatever its name.
        if (!S_ISCHR(node.st_mode))
            return Device::None;
        if (major(node.st_rdev) == kPpdevMajor)
            return minor(node.st_rdev) == 0 ? Device::Port0 : Device::OtherPort;
        return major(node.st_rdev) == kPrinterMajor ? Device::Printer : Device::None;
    }
    // No such node here: the simulated PC's /dev has parport0 (and no other port or printer).
    char* slash = strrchr(view, '/');
    const char* name = slash + 1;
    const bool port = strncmp(name, "parport", 7) == 0;
    if (!port && !(strncmp(name, "lp", 2) == 0 && all_digits(name + 2)))
        return Device::None;
    *slash = '\0';
    char dev[64];
    snprintf(dev, sizeof dev, "/proc/%d/root/dev", int(pid));
    struct stat dir, dev_dir;
    if (stat(view, &dir) != 0 || stat(dev, &dev_dir) != 0 || dir.st_dev != dev_dir.st_dev ||
        dir.st_ino != dev_dir.st_ino)
        return Device::None;
    if (!port)
        return Device::Printer;
    return strcmp(name + 7, "0") == 0 ? Device::Port0 : Device::OtherPort;
}

// The argument registers of a call, in the order of its arguments.
unsigned long long* arg_register(user_regs_struct& regs, bool compat, int n)
{
    unsigned long long* native[] = {&regs.rdi, &regs.rsi, &regs.rdx, &regs.r10, &regs.r8, &regs.r9};
    unsigned long long* i386[] = {&regs.rbx, &regs.rcx, &regs.rdx, &regs.rsi, &regs.rdi, &regs.rbp};
    return compat ? i386[n] : native[n];
}

bool fail(Tracer& tracer, const char* what, pid_t pid)
{
    if (gone(errno))
        return true;
    char message[160];
    snprintf(message, sizeof message, "%s (thread %d): %s", what, int(pid), strerror(errno));
    tool_error(tracer.session, message);
    return false;
}

// The open goes on as an open of /dev/null, path only: a real, harmless fd, on which read
// and write fail rather than pretend a transfer.
Next emulate_open(Tracer& tracer, const SyscallStop& stop, uint64_t flags, const char* path)
{
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, stop.pid, nullptr, &regs) != 0)
        return fail(tracer, "cannot read the program's registers", stop.pid) ? Next::Go : Next::Fail;
    static const char kNull[] = "/dev/null";
    // Below the stack's red zone, which the program does not use during the call.
    const uint64_t scratch = (regs.rsp - kRedZone - sizeof kNull) & ~uint64_t(15);
    if (!write_memory(stop.pid, scratch, kNull, sizeof kNull)) {
        char message[160];
        snprintf(message, sizeof message, "cannot open the emulated %s: the program's stack at 0x%llx: %s",
                 path, (unsigned long long)scratch, strerror(errno));
        tool_error(tracer.session, message);
        return Next::Fail;
    }
    const bool compat = stop.syscall.compat;
    regs.orig_rax = openat_number(compat);
    *arg_register(regs, compat, 0) = compat ? uint32_t(kAtFdcwd) : uint64_t(kAtFdcwd);
    *arg_register(regs, compat, 1) = scratch;
    *arg_register(regs, compat, 2) = O_PATH | (flags & O_CLOEXEC);
    *arg_register(regs, compat, 3) = 0;
    if (ptrace(PTRACE_SETREGS, stop.pid, nullptr, &regs) != 0)
        return fail(tracer, "cannot rewrite the program's open", stop.pid) ? Next::Go : Next::Fail;
    Pending open{stop.pid, Call::Open, compat, {}, (flags & O_CLOEXEC) != 0, path};
    std::copy_n(stop.args, 6, open.args);
    tracer.pending.push_back(std::move(open));
    return resume(tracer, stop.pid, PTRACE_SYSCALL) ? Next::Go : Next::Fail;
}

DeviceFd* find_device(Tracer& tracer, pid_t pid, int fd)
{
    const Tracee* tracee = find_tracee(tracer, pid);
    const pid_t tgid = tracee ? tracee->tgid : pid;
    for (DeviceFd& device : tracer.devices)
        if (device.tgid == tgid && device.fd == fd)
            return &device;
    return nullptr;
}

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

Next on_open(Tracer& tracer, const SyscallStop& stop)
{
    const uint64_t* args = stop.args;
    long dirfd = kAtFdcwd;
    uint64_t path_at, flags;
    switch (stop.syscall.call) {
    case Call::Open:
        path_at = args[0];
        flags = stop.syscall.creat ? O_CREAT | O_WRONLY | O_TRUNC : args[1];
        break;
    case Call::Openat:
        dirfd = int(args[0]);
        path_at = args[1];
        flags = args[2];
        break;
    default: { // openat2: its flags in the open_how it points to
        dirfd = int(args[0]);
        path_at = args[1];
        if (!read_memory(stop.pid, args[2], &flags, sizeof flags))
            flags = 0;
        break;
    }
    }
    char path[PATH_MAX];
    if (!read_path(stop.pid, path_at, path, sizeof path))
        return resume(tracer, stop.pid, PTRACE_CONT) ? Next::Go : Next::Fail;
    const Device device = classify_path(stop.pid, dirfd, path);
    if (device == Device::None)
        return resume(tracer, stop.pid, PTRACE_CONT) ? Next::Go : Next::Fail;
    int error = 0;
    if (device != Device::Port0 || tracer.options.no_device)
        error = ENOENT;
    else if (tracer.options.refuse_device)
        error = EACCES;
    if (!error)
        return emulate_open(tracer, stop, flags, path);
    record_open(tracer.session, path, error);
    return answer(tracer, stop.pid, -error) ? Next::Go : Next::Fail;
}

Next finish_open(Tracer& tracer, pid_t pid, const Pending& open, long result)
{
    // The program's own arguments back, as the kernel would have left them.
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0)
        return fail(tracer, "cannot read the program's registers", pid) ? Next::Go : Next::Fail;
    for (int n = 0; n < 6; n++)
        *arg_register(regs, open.compat, n) = open.args[n];
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0)
        return fail(tracer, "cannot finish the program's open", pid) ? Next::Go : Next::Fail;
    if (result >= 0) {
        const Tracee* tracee = find_tracee(tracer, pid);
        tracer.devices.push_back(
            DeviceFd{tracee ? tracee->tgid : pid, int(result), open.cloexec, false, false, IEEE1284_MODE_COMPAT});
    }
    record_open(tracer.session, open.path.c_str(), result >= 0 ? 0 : int(-result));
    return resume(tracer, pid, PTRACE_CONT) ? Next::Go : Next::Fail;
}

Next on_close(Tracer& tracer, const SyscallStop& stop)
{
    if (DeviceFd* device = find_device(tracer, stop.pid, int(stop.args[0]))) {
        tracer.devices.erase(tracer.devices.begin() + (device - tracer.devices.data()));
        record_close(tracer.session);
    }
    return resume(tracer, stop.pid, PTRACE_CONT) ? Next::Go : Next::Fail;
}

Next on_device_ioctl(Tracer& tracer, const SyscallStop& stop)
{
    const unsigned cmd = unsigned(stop.args[1]);
    const uint64_t at = stop.args[2];
    char buffer[16];
    const char* name = request_name(cmd, buffer, sizeof buffer);
    DeviceFd* device = find_device(tracer, stop.pid, int(stop.args[0]));
    int error = 0;
    bool signal_now = false;
    if (!device) {
        error = ENOTTY; // not a parallel port device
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
    return answer(tracer, stop.pid, -error) ? Next::Go : Next::Fail;
}

void devices_exec(Tracer& tracer, pid_t tgid)
{
    std::erase_if(tracer.devices, [tgid](const DeviceFd& d) { return d.tgid == tgid && d.cloexec; });
}

void devices_forget(Tracer& tracer, pid_t tgid)
{
    std::erase_if(tracer.devices, [tgid](const DeviceFd& d) { return d.tgid == tgid; });
}

void devices_fork(Tracer& tracer, pid_t parent_tgid, pid_t child_tgid)
{
    const size_t count = tracer.devices.size();
    for (size_t i = 0; i < count; i++) {
        if (tracer.devices[i].tgid != parent_tgid)
            continue;
        DeviceFd copy = tracer.devices[i];
        copy.tgid = child_tgid;
        // The open file is shared; its state is copied, an approximation.
        tracer.devices.push_back(copy);
    }
}

} // namespace sim
