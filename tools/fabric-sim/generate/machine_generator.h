// Consistent machines, generated from a source of choices: a connected
// fabric of one to eight processors of one family with the topology graph
// generated for it (or, now and then, the built-in catalogue, when one of
// its graphs fits), random link capabilities, starting frequencies and
// widths that both ends of each link agree on, IO chains (some on the
// second sublink beside a coherent one), core counts whose total is a
// multiple of 16 plus 1, processors with no working core, the boot
// processor's southbridge link now and then on a coherent sublink, platform
// policies that keep the fabric whole, and on about half the machines link
// and device faults. What the property checks (properties.h) run on: a board
// that is built as it could be, so that what goes wrong is the module's.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

// Where the generator's decisions come from: a seeded engine for a campaign,
// the fuzzer's bytes for the fuzz target.
class Choices {
 public:
  virtual ~Choices() = default;
  // A number from 0 to n - 1 (n >= 1).
  virtual uint32_t below(uint32_t n) = 0;
  bool chance(unsigned percent) { return below(100) < percent; }
};

// Machine `index` of the campaign of `seed`: the same machine whatever else
// is generated before or beside it.
class SeededChoices final : public Choices {
 public:
  SeededChoices(uint64_t seed, uint64_t index);
  uint32_t below(uint32_t n) override;

 private:
  std::mt19937_64 engine_;
};

// A processor's working cores: those built, less those fused off.
int working_cores(const sim::ProcessorSpec& processor);
// The most cores a processor of its family and model has.
int most_cores(const sim::ProcessorSpec& processor);
// Makes `working` (0 to most_cores) the processor's working cores, none
// fused off; no working core is one built core, fused off (family 10h).
void set_working_cores(sim::ProcessorSpec& processor, int working);

// A consistent machine named `name`.
MachineDescription generate_machine(Choices& choices, const std::string& name);

// The machine's links as built agree before the module runs: the model's
// warm-reset check of the board as described passes (widths and frequencies
// both ends share, within what each end can do, sublink pairs allowed,
// regang bits at both ends).
bool starts_consistent(const MachineDescription& machine);

// The fabric as built (every coherent link) has a graph in the module's
// built-in catalogue: the machine can do without a host topology list.
bool fits_catalogue(const MachineDescription& machine);

// Gives the machine a host topology list of the one graph generated for the
// fabric discovery will find: its coherent links but those whose Link Failure
// stays set at either end, or, when those leave it in pieces, all of them.
void give_generated_graph(MachineDescription& machine);

}  // namespace fabric_sim
