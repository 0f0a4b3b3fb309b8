#include "entry/phases.h"
#include "family/family_ops.h"
#include "hw/bits.h"
#include "optimize/optimize.h"

namespace fabric {
namespace {

constexpr uint8_t kTwoNodeLastNode = 1;

bool has_two_links(uint32_t mask) { return (mask & (mask - 1)) != 0; }

bool host_distributes_traffic(const FabricState* state) {
  auto on_custom_traffic = state->config->on_custom_traffic;
  return on_custom_traffic != nullptr && on_custom_traffic();
}

bool host_tunes_buffers(const FabricState* state, unsigned node) {
  auto on_custom_buffers = state->config->on_custom_buffers;
  return on_custom_buffers != nullptr && on_custom_buffers(node);
}

}  // namespace

// In a two-node fabric the near end of every processor pair is node 0 and
// the far end node 1; ganged sublinks have been merged into one pair.
void distribute_traffic(FabricState* state) {
  if (state->last_node != kTwoNodeLastNode) return;
  uint32_t mask0 = 0;
  uint32_t mask1 = 0;
  for (uint8_t pair = 0; pair < state->link_count; ++pair) {
    if (!is_processor_pair(state, pair)) continue;
    mask0 |= bit_or_zero(near_end(state, pair).link);
    mask1 |= bit_or_zero(far_end(state, pair).link);
  }
  // A single link has nothing to share, and the operation needs a second link on each node.
  if (!has_two_links(mask0) || !has_two_links(mask1)) return;
  const FamilyOps* ops = state->ops;
  ops->write_traffic_distribution(mask0, mask1, ops);
}

// Traffic comes before any buffer tuning; the host may take over either step.
void tune_fabric(FabricState* state) {
  if (!host_distributes_traffic(state)) distribute_traffic(state);
  const FamilyOps* ops = state->ops;
  for (unsigned node = 0; node <= state->last_node; ++node) {
    uint8_t n = static_cast<uint8_t>(node);
    if (!host_tunes_buffers(state, n)) ops->tune_buffers(n, state, ops);
  }
}

}  // namespace fabric
