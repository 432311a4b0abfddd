// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/output.h"

#include "language.h"
#include "session_state.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Set by SIGIO, which the kernel sends before a write into the pipe returns: at a stop that
// follows, bytes may wait to be passed on. Without it, nothing was written since the last drain,
// and no read is spent to learn so.
volatile sig_atomic_t arrived;

// Taken before main, before the trace may take fd 1: a closed standard output is EBADF to the
// program, as it would be without the simulator, never the trace file.
const bool had_output = fcntl(STDOUT_FILENO, F_GETFD) >= 0;

void on_arrival(int)
{
    arrived = 1;
}

// Bytes to take in one go: what the pipe can hold, which is all that was written before a stop;
// more is another writer's, still writing, and the relay's to take next.
size_t capacity(const Output& output)
{
    constexpr size_t kTerminal = 72 << 10; // the flip buffers' 64 KiB and the line discipline's 4
    const int size = output.terminal ? -1 : fcntl(output.source, F_GETPIPE_SZ);
    return size > 0 ? size_t(size) : kTerminal;
}

// All of it to the real output, however it takes it; the count that went out, the first
// error kept.
size_t put_out(Output& output, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t put = write(STDOUT_FILENO, output.chunk + done, count - done);
        if (put > 0) {
            done += size_t(put);
        } else if (put < 0 && errno == EAGAIN) {
            pollfd ready{STDOUT_FILENO, POLLOUT, 0}; // another process made it non-blocking
            poll(&ready, 1, -1);
        } else if (put == 0 || errno != EINTR) {
            output.error = put == 0 ? EIO : errno;
            break;
        }
    }
    return done;
}

// Passes on what is there, up to the pipe's capacity; false once no writer is left. Lock held.
bool drain(Output& output)
{
    output.catching_up = true;
    arrived = 0; // before the read: a write after it raises the flag again
    bool open = true;
    for (size_t taken = 0;;) {
        if (taken >= output.capacity) {
            const size_t now = capacity(output); // the program may have made its pipe larger
            if (now <= output.capacity)
                break;
            output.capacity = now;
        }
        const ssize_t got = read(output.source, output.chunk, std::min(sizeof output.chunk, output.capacity - taken));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // End of file; EIO is a pseudo-terminal's once its last slave is closed.
            open = got < 0 && errno != EIO;
            break;
        }
        taken += size_t(got);
        output.read += uint64_t(got);
        if (output.error)
            continue; // they never reach the output: not in the trace either
        const size_t put = put_out(output, size_t(got));
        output.relayed += put;
        if (put)
            record_write(*output.session, 1, output.chunk, put);
    }
    output.catching_up = false;
    return open;
}

// Before each trace line: what the program wrote before it goes first.
void catch_up(void* context)
{
    Output& output = *static_cast<Output*>(context);
    if (!output.catching_up && (arrived || output.terminal))
        drain(output);
}

// While the tracer waits, the relay passes on what comes, so that a writer never waits on a
// full pipe for a tracer waiting on it.
void relay(Output& output)
{
    pollfd watched[2] = {{output.source, POLLIN, 0}, {output.wake, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents)
            return;
        std::lock_guard<std::mutex> held(output.lock);
        if (!drain(output))
            return;
    }
}

} // namespace

bool output_open(Output& output, Session& session)
{
    output.session = &session;
    if (!had_output)
        output.error = EBADF;
    int ends[2];
    if (had_output && isatty(STDOUT_FILENO)) {
        // Its bytes pass untouched, the real terminal's own settings apply to them once.
        termios settings;
        winsize size;
        const bool known = tcgetattr(STDOUT_FILENO, &settings) == 0;
        settings.c_oflag &= ~OPOST;
        const bool sized = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
        if (openpty(&ends[0], &ends[1], nullptr, known ? &settings : nullptr, sized ? &size : nullptr) != 0) {
            tool_error(session, _("cannot make a terminal for the program's output: %s"), strerror(errno));
            return false;
        }
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC);
        output.terminal = true;
    } else if (pipe2(ends, O_CLOEXEC) != 0) {
        tool_error(session, _("cannot make a pipe for the program's output: %s"), strerror(errno));
        return false;
    }
    output.source = ends[0];
    output.program_end = ends[1];
    output.capacity = capacity(output);
    output.wake = eventfd(0, EFD_CLOEXEC);
    if (output.wake < 0 || fcntl(output.source, F_SETFL, O_NONBLOCK) != 0) {
        tool_error(session, _("cannot relay the program's output: %s"), strerror(errno));
        output_close(output);
        return false;
    }
    return true;
}

void output_child(const Output& output)
{
    dup2(output.program_end, STDOUT_FILENO); // the other ends close at exec
}

void output_start(Output& output)
{
    close(output.program_end);
    output.program_end = -1;
    // A failed write to the real output is the program's to hear of, not the tool's end.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = on_arrival;
    action.sa_flags = SA_RESTART;
    sigaction(SIGIO, &action, nullptr);
    fcntl(output.source, F_SETOWN, getpid());
    fcntl(output.source, F_SETFL, O_NONBLOCK | O_ASYNC);
    output.session->trace.catch_up = catch_up;
    output.session->trace.catch_up_with = &output;
    output.lock.lock();
    // Every signal to the tracer's thread, SIGIO first: its flag is read there.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    output.relay = std::thread(relay, std::ref(output));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void output_release(Output& output)
{
    output.lock.unlock();
}

void output_take(Output& output)
{
    output.lock.lock();
}

uint64_t output_mark(const Output& output)
{
    return output.read;
}

long output_after_write(Output& output, uint64_t mark, long result, int* signal)
{
    *signal = 0;
    drain(output);
    // Not all of it came through the pipe: fd 1 is another file now (dup2), none of ours.
    if (!output.error || result <= 0 || output.read - mark < uint64_t(result))
        return result;
    // Its bytes are the last ones taken; what went out of them.
    const uint64_t first = output.read - uint64_t(result);
    const uint64_t out = output.relayed > first ? std::min<uint64_t>(output.relayed - first, uint64_t(result)) : 0;
    if (out > 0)
        return long(out);
    *signal = output.error == EPIPE ? SIGPIPE : output.error == EFBIG ? SIGXFSZ : 0;
    return -output.error;
}

void output_close(Output& output)
{
    if (output.relay.joinable()) {
        drain(output);
        output.session->trace.catch_up = nullptr;
        output.lock.unlock();
        const uint64_t one = 1;
        (void)!write(output.wake, &one, sizeof one);
        output.relay.join();
    }
    for (int* fd : {&output.source, &output.program_end, &output.wake})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

} // namespace sim
