// The fabric totals after a run, from the model's registers alone: every
// processor that came up (routing enabled, as the routing check counts them)
// holds the node count and the core total of those processors. The total is
// the sum of their working cores less one; a total of no core at all has no
// "less one" and is held as one core, 0. Family 10h model 8 and later keep
// bits 7:5 of it in F0 0x160 bits 18:16, every other part only bits 4:0.
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/format.h"
#include "sim/processor_regs.h"

namespace sim {
namespace {

using namespace nb_regs;

constexpr unsigned kLowTotalBits = 5;

bool keeps_high_total_bits(const Processor& p) { return p.params().family == Family::k10h && p.params().model >= 8; }

// The core total less one as the processor's fields hold it.
unsigned held_total(const Processor& p) {
  unsigned total = kCoreTotalLow.get(p.f(0).peek(kNodeId));
  if (keeps_high_total_bits(p)) total |= kCoreTotalHigh.get(p.f(0).peek(kNodeIdExtension)) << kLowTotalBits;
  return total;
}

// What the fields can hold of the total less one.
unsigned total_field_mask(const Processor& p) { return keeps_high_total_bits(p) ? 0xFF : 0x1F; }

std::string cores_text(unsigned cores) {
  if (cores == 0) return "no working core";
  return format("%u working core%s", cores, cores == 1 ? "" : "s");
}

}  // namespace

CheckResult Board::check_totals() const {
  CheckResult result{"totals", {}};
  std::vector<int> members;
  unsigned cores = 0;
  for (int position = 0; position < processor_count(); ++position) {
    if (!processor(position).routing_enabled()) continue;
    members.push_back(position);
    cores += processor(position).working_cores();
  }
  const unsigned count_less_one = members.empty() ? 0 : static_cast<unsigned>(members.size() - 1);
  const unsigned total_less_one = cores == 0 ? 0 : cores - 1;
  for (int position : members) {
    const Processor& p = processor(position);
    const unsigned held_count = kNodeCount.get(p.f(0).peek(kNodeId));
    if (held_count != count_less_one) {
      result.problems.push_back(format("processor %d holds node count %u (field %u), but %zu processors came up",
                                       position, held_count + 1, held_count, members.size()));
    }
    const unsigned want = total_less_one & total_field_mask(p);
    const unsigned held = held_total(p);
    if (held != want) {
      result.problems.push_back(
          format("processor %d holds core total field %u, but the %zu processors that came up "
                 "run %s (field %u)",
                 position, held, members.size(), cores_text(cores).c_str(), want));
    }
  }
  return result;
}

}  // namespace sim
