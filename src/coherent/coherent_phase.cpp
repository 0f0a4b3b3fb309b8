#include "coherent/coherent.h"
#include "entry/phases.h"
#include "family/family_ops.h"

namespace fabric {

void finish_coherent(FabricState* state) {
  const FamilyOps* ops = state->ops;
  uint8_t node_count = static_cast<uint8_t>(state->last_node + 1);
  // Every count is read before the first total goes out: the totals overwrite
  // the token bits, and nothing of discovery may be read after that.
  uint8_t core_total = 0;
  for (unsigned node = 0; node <= state->last_node; ++node) {
    core_total = static_cast<uint8_t>(core_total + ops->core_count(static_cast<uint8_t>(node), ops));
  }
  for (unsigned node = 0; node <= state->last_node; ++node) {
    ops->write_fabric_totals(static_cast<uint8_t>(node), node_count, core_total, ops);
  }
  for (unsigned node = 0; node <= state->last_node; ++node) {
    ops->limit_node_decode(static_cast<uint8_t>(node), ops);
  }
}

void coherent_phase(FabricState* state) {
  forget_discovered_fabric(state);
  discover_coherent(state);
  match_topology(state);
  finish_coherent(state);
}

}  // namespace fabric
