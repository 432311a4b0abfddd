// SPDX-License-Identifier: GPL-2.0-or-later
// What the simulator costs beside bare-tracer: a whole read-out, the start-up, one emulated
// access; wall and CPU time, and paired runs' median CPU ratio (more in doc/internals.md).
#include <benchmark/benchmark.h>

#include <algorithm>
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
void StartUp(benchmark::State& state) { measure(state, {EUROCHIP_SIM, STATUS_READS, "0"}); }
void StartUpBare(benchmark::State& state) { measure(state, {BARE_TRACER, STATUS_READS, "0"}); }
void StartUpBareEverySyscall(benchmark::State& state) { measure(state, {BARE_TRACER, "--every-syscall", STATUS_READS, "0"}); }
void StartUpAlone(benchmark::State& state) { measure(state, {STATUS_READS, "0"}); }

void Access(benchmark::State& state)
{
    measure(state, {EUROCHIP_SIM, STATUS_READS, kCount.c_str()});
    per_access(state);
}

void AccessBare(benchmark::State& state)
{
    measure(state, {BARE_TRACER, STATUS_READS, kCount.c_str()});
    per_access(state);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The simulator's run, then the bare tracer's, in each iteration; with fixed, each one's run of
// the same program without its accesses taken off (per access).
void pairs(benchmark::State& state, const std::vector<const char*>& sim, const std::vector<const char*>& bare,
           const std::vector<const char*>& sim_fixed = {}, const std::vector<const char*>& bare_fixed = {})
{
    std::vector<double> a, b, ratios;
    for (auto _ : state) {
        double x = run(sim), y = run(bare);
        if (!sim_fixed.empty()) {
            x -= run(sim_fixed);
            y -= run(bare_fixed);
        }
        a.push_back(x * 1e3);
        b.push_back(y * 1e3);
        ratios.push_back(x / y);
    }
    state.counters["sim_cpu"] = median(a);
    state.counters["bare_cpu"] = median(b);
    state.counters["ratio"] = median(ratios);
}

constexpr const char* kPairCount = "20000";

void PairStartUp(benchmark::State& state) { pairs(state, {EUROCHIP_SIM, STATUS_READS, "0"}, {BARE_TRACER, STATUS_READS, "0"}); }
void PairReadOut(benchmark::State& state) { pairs(state, {EUROCHIP_SIM, EUROCHIP}, {BARE_TRACER, EUROCHIP}); }
void PairReadOutPort(benchmark::State& state)
{
    pairs(state, {EUROCHIP_SIM, EUROCHIP, "--port", "0x378"}, {BARE_TRACER, EUROCHIP, "--port", "0x378"});
}
// 20,000 INs, the start-up taken off: the cpu figures are then those of 20,000 accesses.
void PairAccess(benchmark::State& state)
{
    pairs(state, {EUROCHIP_SIM, STATUS_READS, kPairCount}, {BARE_TRACER, STATUS_READS, kPairCount}, {EUROCHIP_SIM, STATUS_READS, "0"},
          {BARE_TRACER, STATUS_READS, "0"});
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
BENCHMARK(PairStartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(PairReadOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(PairReadOutPort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(PairAccess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
