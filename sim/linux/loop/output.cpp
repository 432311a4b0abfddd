// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/loop/output.h"

#include "language.h"
#include "linux/opens/as_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Set by SIGIO, which the kernel sends before a write into the pipe returns: at a stop that
// follows, bytes may wait to be passed on. Without it, nothing was written since the last look.
volatile sig_atomic_t arrived;

// Sent to the relay to end a write that the real output holds up, once the run must end.
constexpr int kInterrupt = SIGUSR2;

// How long the tracer waits for the relay before it goes on without: what takes longer is the
// real output's doing (a consumer that stopped reading, a terminal stopped with ^S).
constexpr auto kPatience = std::chrono::milliseconds(20);

// The most the relay writes in one go: a trace line's worth, whose hex fits the trace's buffer.
constexpr size_t kChunk = 16384;

// Taken before main, before the trace may take fd 1: a closed standard output is EBADF to the
// program, as it would be without the simulator, never the trace file.
const bool had_output = fcntl(STDOUT_FILENO, F_GETFD) >= 0;

void on_arrival(int)
{
    arrived = 1;
}

void on_interrupt(int)
{
}

// Bytes to take in one go: what the pipe can hold, which is all that was written before a stop;
// more is another writer's, still writing, and the relay's to take next.
size_t capacity(const Output& output)
{
    constexpr size_t kTerminal = 72 << 10; // the flip buffers' 64 KiB and the line discipline's 4
    const int size = output.terminal ? -1 : fcntl(output.source, F_GETPIPE_SZ);
    return size > 0 ? size_t(size) : kTerminal;
}

void kick(const Output& output)
{
    const uint64_t one = 1;
    (void)!write(output.kick, &one, sizeof one);
}

// What the pipe holds, up to its capacity, into the queue, as far as it has room (a read,
// which also brings what a pseudo-terminal's slave wrote to its master). Lock held. False when
// the queue had no room for all of it.
bool take(Output& output)
{
    for (size_t taken = 0; taken < output.capacity;) {
        const size_t queued = size_t(output.read - output.done);
        const size_t at = size_t(output.read % Output::kQueue);
        const size_t room = std::min({Output::kQueue - queued, Output::kQueue - at, output.capacity - taken});
        if (room == 0)
            return false; // the real output holds up the rest: the program waits, as it would
        const ssize_t got = read(output.source, output.queue.get() + at, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true; // EAGAIN: all of it; EIO: a pseudo-terminal without its slave, which the simulator holds
        output.read += uint64_t(got);
        taken += size_t(got);
        if (taken == output.capacity) // the program may have made its pipe larger
            output.capacity = std::max(output.capacity, capacity(output));
    }
    return true;
}

void relay(Output& output);

// Lets the relay pass on what the program wrote before this stop, for a while at most; false
// when it could not. Lock held (and let go while waiting).
bool pass_on(Output& output, std::unique_lock<std::mutex>& held)
{
    // What was written before the stop ends here: what the queue had no room for is next in
    // the pipe, ahead of what another writer writes meanwhile, which the relay takes as well.
    // A terminal's flip buffers are not in its count (FIONREAD): then all there is.
    int left = 0;
    const bool counted =
        take(output) || (!output.terminal && ioctl(output.source, FIONREAD, &left) == 0 && left >= 0);
    const uint64_t written = output.read + uint64_t(left);
    const auto passed = [&] { return output.ended || output.done >= (counted ? written : output.read); };
    if (passed())
        return true;
    if (output.stalled)
        return false;
    kick(output);
    if (output.moved.wait_for(held, kPatience, passed))
        return true;
    output.stalled = true;
    return false;
}

// All of it to the real output, however it takes it; the count that went out, the first
// error kept. A write held up ends when the run is abandoned.
size_t put_out(Output& output, const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count && !output.abandon) {
        const ssize_t put = write(STDOUT_FILENO, bytes + done, count - done);
        if (put > 0) {
            done += size_t(put);
        } else if (put < 0 && errno == EAGAIN) {
            pollfd ready{STDOUT_FILENO, POLLOUT, 0}; // another process made it non-blocking
            poll(&ready, 1, 100);
        } else if (put == 0 || errno != EINTR) {
            output.error = put == 0 ? EIO : errno;
            break;
        }
    }
    return done;
}

// The relay thread: takes what the program writes, passes it on, records it.
void relay(Output& output)
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, kInterrupt);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    pollfd watched[2] = {{output.source, POLLIN, 0}, {output.kick, POLLIN, 0}};
    std::unique_lock<std::mutex> held(output.lock);
    while (!output.abandon) {
        take(output);
        if (output.read == output.done) {
            if (output.stopping)
                break; // all of it passed on
            held.unlock();
            if (poll(watched, 2, -1) > 0 && (watched[1].revents & POLLIN)) {
                uint64_t kicks;
                (void)!read(output.kick, &kicks, sizeof kicks);
            }
            held.lock();
            continue;
        }
        const uint64_t first = output.done;
        const size_t at = size_t(first % Output::kQueue);
        const size_t count = std::min({size_t(output.read - first), kChunk, Output::kQueue - at});
        const uint8_t* bytes = output.queue.get() + at; // the tracer takes no more into it meanwhile
        held.unlock();
        // Bytes that never reach the output are not in the trace either.
        const size_t put = output.error ? 0 : put_out(output, bytes, count);
        held.lock();
        output.relayed += put;
        output.done = first + count;
        // Only a stalled relay holds writes back, which the tracer takes up again at the word.
        const bool was_stalled = output.stalled;
        output.stalled = false;
        if (put)
            record_write(*output.session, 1, bytes, put);
        output.moved.notify_all();
        if (was_stalled) {
            const uint64_t one = 1;
            (void)!write(output.progress, &one, sizeof one);
        }
    }
    output.ended = true;
    output.moved.notify_all();
    const uint64_t one = 1;
    (void)!write(output.progress, &one, sizeof one);
}

// Before each trace line: what the program wrote before it goes first. The tracer's lines,
// lock held; the relay's own record_write calls it with none to take.
void catch_up(void* context)
{
    Output& output = *static_cast<Output*>(context);
    if (!(arrived || output.terminal) || std::this_thread::get_id() == output.relay.get_id())
        return;
    arrived = 0; // before the look: a write after it raises the flag again
    std::unique_lock<std::mutex> held(output.lock, std::adopt_lock);
    pass_on(output, held);
    held.release();
}

} // namespace

bool output_open(Output& output, Session& session)
{
    output.session = &session;
    output.queue.reset(new uint8_t[Output::kQueue]);
    if (!had_output)
        output.error = EBADF;
    int ends[2];
    // The program's, as it would be without the simulator: it may open it again (/dev/stdout),
    // as root's program too, nobody outside its namespace.
    const AsProgram as;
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
    output.kick = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    output.progress = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (output.kick < 0 || output.progress < 0 || fcntl(output.source, F_SETFL, O_NONBLOCK) != 0) {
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

bool output_start(Output& output)
{
    // A failed write to the real output is the program's to hear of, not the tool's end.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = on_arrival;
    action.sa_flags = SA_RESTART;
    sigaction(SIGIO, &action, nullptr);
    action.sa_handler = on_interrupt;
    action.sa_flags = 0; // a write held up returns
    sigaction(kInterrupt, &action, nullptr);
    fcntl(output.source, F_SETOWN, getpid());
    fcntl(output.source, F_SETFL, O_NONBLOCK | O_ASYNC);
    keep_writes_in_order(*output.session, catch_up, &output);
    output.lock.lock();
    output.started = true;
    // Before the program runs, which may leave no thread to be had (RLIMIT_NPROC). Every signal
    // to the tracer's thread, SIGIO first: its flag is read there.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        output.relay = std::thread(relay, std::ref(output));
    } catch (const std::system_error& failed) {
        output.ended = true;
        tool_error(*output.session, _("cannot start the thread that relays the program's output: %s"),
                   strerror(failed.code().value()));
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return output.relay.joinable();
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

bool output_after_write(Output& output, uint64_t mark, long result, long* seen, int* signal)
{
    *signal = 0;
    *seen = result;
    {
        std::unique_lock<std::mutex> held(output.lock, std::adopt_lock);
        const bool passed_on = pass_on(output, held);
        held.release();
        if (!passed_on)
            return false;
    }
    // Not all of it came through the pipe: fd 1 is another file now (dup2), none of ours.
    const int error = output.error;
    if (!error || result <= 0 || output.read - mark < uint64_t(result))
        return true;
    // Its bytes are the last ones taken; what went out of them.
    const uint64_t first = output.read - uint64_t(result);
    const uint64_t out = output.relayed > first ? std::min<uint64_t>(output.relayed - first, uint64_t(result)) : 0;
    if (out > 0) {
        *seen = long(out);
        return true;
    }
    *signal = error == EPIPE ? SIGPIPE : error == EFBIG ? SIGXFSZ : 0;
    *seen = -error;
    return true;
}

void output_close(Output& output, Deadline deadline)
{
    if (output.started) {
        keep_writes_in_order(*output.session, nullptr, nullptr);
        std::unique_lock<std::mutex> held(output.lock, std::adopt_lock);
        // The relay passes on what is left.
        take(output);
        output.stopping = true;
        kick(output);
        std::chrono::steady_clock::time_point end;
        while (!output.ended) {
            if (deadline && deadline(&end) && std::chrono::steady_clock::now() >= end) {
                // Held up by the real output: whatever it has not taken is dropped, its write
                // interrupted (again, should it be entering one).
                output.abandon = true;
                kick(output);
                pthread_kill(output.relay.native_handle(), kInterrupt);
            }
            output.moved.wait_for(held, std::chrono::milliseconds(10));
        }
        held.unlock();
        if (output.relay.joinable())
            output.relay.join();
    }
    for (int* fd : {&output.source, &output.program_end, &output.kick, &output.progress})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

} // namespace sim
