// SPDX-License-Identifier: GPL-2.0-or-later
// What the simulator costs beside the least a tracer must do (bare-tracer): a whole simulated
// read-out of the real program, the start-up alone, and one emulated port access (a run of
// many, start-up included, divided by their number). Each figure comes as wall time and as
// the CPU time (user + system) of the processes started, the "cpu" counter, in ms a run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs argv to its end, output thrown away; returns the CPU time it took, in seconds.
double run(std::vector<const char*> argv)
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
    rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        abort();
    // The tracer's own time: its tracee's is counted in its children's, which wait4 adds in.
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void measure(benchmark::State& state, const std::vector<const char*>& argv)
{
    double cpu = 0;
    for (auto _ : state)
        cpu += run(argv);
    state.counters["cpu"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}

constexpr long kAccesses = 100000;
const std::string kCount = std::to_string(kAccesses);

// Time per access, start-up shared out among them.
void per_access(benchmark::State& state)
{
    state.counters["per_access"] = benchmark::Counter(double(kAccesses) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ReadOut(benchmark::State& state) { measure(state, {EUROCHIP_SIM, EUROCHIP}); }
void ReadOutTraced(benchmark::State& state) { measure(state, {EUROCHIP_SIM, "--trace", "/dev/null", EUROCHIP}); }
void ReadOutBare(benchmark::State& state) { measure(state, {BARE_TRACER, EUROCHIP}); }
void ReadOutPort(benchmark::State& state) { measure(state, {EUROCHIP_SIM, EUROCHIP, "--port", "0x378"}); }
void ReadOutPortBare(benchmark::State& state) { measure(state, {BARE_TRACER, EUROCHIP, "--port", "0x378"}); }
void StartUp(benchmark::State& state) { measure(state, {EUROCHIP_SIM, BOUCLE, "0"}); }
void StartUpBare(benchmark::State& state) { measure(state, {BARE_TRACER, BOUCLE, "0"}); }
void StartUpBareEverySyscall(benchmark::State& state) { measure(state, {BARE_TRACER, "--every-syscall", BOUCLE, "0"}); }
void StartUpAlone(benchmark::State& state) { measure(state, {BOUCLE, "0"}); }

void Access(benchmark::State& state)
{
    measure(state, {EUROCHIP_SIM, BOUCLE, kCount.c_str()});
    per_access(state);
}

void AccessBare(benchmark::State& state)
{
    measure(state, {BARE_TRACER, BOUCLE, kCount.c_str()});
    per_access(state);
}

BENCHMARK(ReadOut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadOutTraced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadOutBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadOutPort)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadOutPortBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartUpBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartUpBareEverySyscall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartUpAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Access)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AccessBare)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
