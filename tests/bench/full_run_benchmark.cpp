// How fast the model boots a machine: a fault campaign builds and runs one
// board per fault, so the rate of whole runs (build, fabric_init, read-back
// and checks) is what bounds it. The same run watched, as `fabric-sim run`
// does it (the module on a stack of its own, measured), shows what the stack
// switch costs. The module alone is timed apart, with the board built outside
// the clock, to tell its share from the model's.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/description.h"
#include "fabric-sim/run/policy.h"
#include "fabric-sim/run/run.h"
#include "fabric/fabric_init.h"
#include "sim/board.h"

namespace fabric_sim {
namespace {

MachineDescription example(const std::string& name) {
  return load_description(std::string(FABRIC_SOURCE_DIR) + "/examples/machines/" + name + ".toml");
}

void report(benchmark::State& state, size_t accesses) {
  state.counters["runs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["accesses_per_run"] = benchmark::Counter(static_cast<double>(accesses));
}

// A whole run; the board cannot be reset, so each iteration builds its own.
void timed_runs(benchmark::State& state, const std::string& machine, bool watch_module) {
  const MachineDescription description = example(machine);
  RunOptions options;
  options.watch_module = watch_module;
  size_t accesses = 0;
  for (auto _ : state) {
    const RunResult result = run_machine(description, options);
    accesses = result.config_accesses;
    benchmark::DoNotOptimize(accesses);
  }
  report(state, accesses);
}

// As the campaign runs each machine.
void full_run(benchmark::State& state, const std::string& machine) { timed_runs(state, machine, false); }

// As `fabric-sim run` does it.
void watched_run(benchmark::State& state, const std::string& machine) { timed_runs(state, machine, true); }

// fabric_init alone, on the model, with the platform's policies; building the
// board is left out of the clock. No access log is kept, as in a campaign:
// filling fresh log pages would cost more than the run.
void module_run(benchmark::State& state, const std::string& machine) {
  const MachineDescription description = example(machine);
  size_t accesses = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto board = std::make_unique<sim::Board>();
    build_board(description, *board);
    board->set_logging(false);
    state.ResumeTiming();
    {
      PlatformPolicy policy(description.platform);
      fabric_init(&policy.config());
    }
    state.PauseTiming();
    accesses = board->access_counts().config_accesses();
    board.reset();
    state.ResumeTiming();
  }
  report(state, accesses);
}

BENCHMARK_CAPTURE(full_run, eight_full, std::string("eight-full"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(full_run, two_socket, std::string("two-socket"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(watched_run, eight_full, std::string("eight-full"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(watched_run, two_socket, std::string("two-socket"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(module_run, eight_full, std::string("eight-full"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(module_run, two_socket, std::string("two-socket"))->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fabric_sim

BENCHMARK_MAIN();
