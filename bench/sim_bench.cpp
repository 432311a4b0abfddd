// What the simulator costs: a whole simulated read-out of the real program, and one emulated
// port access (a run of many, start-up included, divided by their number).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

void run(std::vector<const char*> argv)
{
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0)
        abort();
    posix_spawn_file_actions_destroy(&actions);
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        abort();
}

void ReadOut(benchmark::State& state)
{
    for (auto _ : state)
        run({EUROCHIP_SIM, EUROCHIP});
    state.counters["accesses"] = 652;
}
BENCHMARK(ReadOut)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadOutTraced(benchmark::State& state)
{
    for (auto _ : state)
        run({EUROCHIP_SIM, "--trace", "/dev/null", EUROCHIP});
}
BENCHMARK(ReadOutTraced)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr long kAccesses = 200000;

// Time per access, start-up shared out among them.
void per_access(benchmark::State& state)
{
    state.counters["per_access"] = benchmark::Counter(double(kAccesses) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void StartUp(benchmark::State& state)
{
    for (auto _ : state)
        run({EUROCHIP_SIM, BOUCLE, "0"});
}
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

void Access(benchmark::State& state)
{
    const std::string count = std::to_string(kAccesses);
    for (auto _ : state)
        run({EUROCHIP_SIM, BOUCLE, count.c_str()});
    per_access(state);
}
BENCHMARK(Access)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the bare trap round trip (wait, read the registers, step over, continue), with no
// card, no decoding and no seccomp filter.
void Floor(benchmark::State& state)
{
    const std::string count = std::to_string(kAccesses);
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            // As under the simulator: no way to the real ports.
            prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
            prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0);
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            execl(BOUCLE, BOUCLE, count.c_str(), nullptr);
            _exit(127);
        }
        int status;
        waitpid(pid, &status, 0); // stopped at the exec
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(long(PTRACE_O_EXITKILL)));
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
            user_regs_struct regs;
            ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
            regs.rip += 1; // IN AL, DX
            regs.rax &= ~0xFFull;
            ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
            ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            abort();
    }
    per_access(state);
}
BENCHMARK(Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
