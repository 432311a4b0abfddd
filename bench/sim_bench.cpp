// What the simulator costs: a whole simulated read-out of the real program, and one emulated
// port access (a run of many, start-up included, divided by their number).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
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

void Access(benchmark::State& state)
{
    const std::string count = std::to_string(state.range(0));
    for (auto _ : state)
        run({EUROCHIP_SIM, BOUCLE, count.c_str()});
    // Time per access, start-up shared out among them.
    state.counters["per_access"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Access)->Arg(0)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
