// How fast a fault campaign goes, on one core and on every core, in one run
// so that the ratio compares like with like (figures: the best of three): eight-full (eight processors,
// chains on four nodes, a policy for every callback) with every single fault
// and every pair of them, 8,161 machines each built, booted and checked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "fabric-sim/campaign/campaign.h"
#include "fabric-sim/campaign/parallel.h"
#include "fabric-sim/description/description.h"

namespace fabric_sim {
namespace {

double seconds_of(const MachineDescription& machine, const CampaignOptions& options, size_t* machines) {
  const auto start = std::chrono::steady_clock::now();
  const CampaignResult result = run_campaign(machine, options);
  const auto stop = std::chrono::steady_clock::now();
  *machines = result.rows.size();
  benchmark::DoNotOptimize(result.rows.data());
  return std::chrono::duration<double>(stop - start).count();
}

void campaign_cores(benchmark::State& state) {
  const MachineDescription machine =
      load_description(std::string(FABRIC_SOURCE_DIR) + "/examples/machines/eight-full.toml");
  CampaignOptions one_core;
  one_core.max_faults = 2;
  one_core.jobs = 1;
  CampaignOptions all_cores = one_core;
  all_cores.jobs = default_jobs();
  // On a shared machine other work slows a campaign down now and then: each
  // figure is the best of the iterations, which alternate the two.
  double one_core_s = 1e9, all_cores_s = 1e9;
  size_t machines = 0;
  for (auto _ : state) {
    const double one = seconds_of(machine, one_core, &machines);
    const double all = seconds_of(machine, all_cores, &machines);
    one_core_s = std::min(one_core_s, one);
    all_cores_s = std::min(all_cores_s, all);
    state.SetIterationTime(one + all);
  }
  state.counters["machines"] = static_cast<double>(machines);
  state.counters["cores"] = all_cores.jobs;
  state.counters["one_core_machines_per_s"] = static_cast<double>(machines) / one_core_s;
  state.counters["all_cores_machines_per_s"] = static_cast<double>(machines) / all_cores_s;
  state.counters["all_cores_over_one"] = one_core_s / all_cores_s;
}

BENCHMARK(campaign_cores)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fabric_sim
