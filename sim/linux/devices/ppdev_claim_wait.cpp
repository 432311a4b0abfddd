// SPDX-License-Identifier: GPL-2.0-or-later
// PPCLAIM while another program holds the port (--busy): the kernel's ppdev sleeps in the
// claim, and a signal for the thread ends the sleep with EINTR. Here the call waits at the
// listener, which looks at the thread's pending signals as it waits.
#include "faults.h"
#include "linux/loop/tracer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <unistd.h>

namespace sim {

namespace {

// A signal that would interrupt the thread's call: pending for it or its process, and not
// blocked. False when /proc cannot say: the wait then runs to its end.
bool signal_pending(pid_t tid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", int(tid));
    const std::unique_ptr<FILE, int (*)(FILE*)> status(fopen(path, "re"), fclose);
    if (!status)
        return false;
    uint64_t pending = 0, blocked = 0, value;
    char line[128];
    while (fgets(line, sizeof line, status.get())) {
        if ((sscanf(line, "SigPnd: %" SCNx64, &value) == 1) || (sscanf(line, "ShdPnd: %" SCNx64, &value) == 1))
            pending |= value;
        else if (sscanf(line, "SigBlk: %" SCNx64, &value) == 1)
            blocked = value;
    }
    return (pending & ~blocked) != 0;
}

} // namespace

int wait_for_claim(Tracer& tracer, const Notice& notice)
{
    // The hold is the shared core's to say: it counts on the trace's clock.
    for (long left = claim_wait_us(tracer.session); left > 0; left = claim_wait_us(tracer.session)) {
        if (!still_waiting(tracer, notice))
            return -1; // the thread was killed: nobody to answer
        if (signal_pending(notice.pid))
            return EINTR;
        usleep(useconds_t(std::min(left, 2000L)));
    }
    return 0;
}

} // namespace sim
