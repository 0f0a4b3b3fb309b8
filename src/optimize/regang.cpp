#include "hw/bits.h"
#include "optimize/optimize.h"

namespace fabric {
namespace {

// Processor links 4 to 7 are sublink 1 of links 0 to 3.
constexpr uint8_t kSublinkBit = 0x4;
constexpr uint8_t kLinkBits = 0x3;
constexpr uint8_t kGangedWidth = 16;
constexpr uint8_t kRemovedPairFill = kNoLink;

uint8_t link_of(unsigned link) { return link & kLinkBits; }
uint8_t sublink_of(unsigned link) { return link & kSublinkBit; }

bool on_same_link(const PortEntry& a, const PortEntry& b) {
  return a.node == b.node && link_of(a.link) == link_of(b.link);
}

bool host_forbids_regang(const FabricState* state, const PortEntry& near, const PortEntry& far) {
  auto on_skip_regang = state->config->on_skip_regang;
  return on_skip_regang != nullptr && on_skip_regang(near.node, link_of(near.link), far.node, link_of(far.link));
}

// Pair j is the other sublink of pair i's link; the host is asked last, and
// only about a pair that passes every other test.
bool is_other_sublink(FabricState* state, unsigned i, unsigned j) {
  const PortEntry& near_i = near_end(state, i);
  const PortEntry& far_i = far_end(state, i);
  return is_processor_pair(state, j) && on_same_link(near_i, near_end(state, j)) &&
         on_same_link(far_i, far_end(state, j)) && sublink_of(near_i.link) == sublink_of(far_i.link) &&
         !host_forbids_regang(state, near_i, far_i);
}

// The later pairs move down one place, in order; the freed pair at the end
// of the table is filled so that nothing reads it as a link. The pairs after
// the removed one are named by address: behind the last pair of a full table
// there is no entry to name.
void remove_pair(FabricState* state, unsigned pair) {
  --state->link_count;
  size_t pairs_after = state->link_count - pair;
  copy_bytes(&near_end(state, pair), state->ports + 2 * (pair + 1), pairs_after * 2 * sizeof(PortEntry));
  fill_bytes(&near_end(state, state->link_count), kRemovedPairFill, 2 * sizeof(PortEntry));
}

// One copy for both ends of the merged pair.
__attribute__((noinline)) void gang_end(PortEntry* end) {
  end->link = link_of(end->link);
  end->regang = 1;
  end->width_in_cap = kGangedWidth;
  end->width_out_cap = kGangedWidth;
}

// The merged link is addressed through sublink 0's registers.
void merge_pairs(FabricState* state, unsigned i, unsigned j) {
  PortEntry& near = near_end(state, i);
  PortEntry& far = far_end(state, i);
  if (sublink_of(near.link) != 0) {
    near.cfg_addr = near_end(state, j).cfg_addr;
    far.cfg_addr = far_end(state, j).cfg_addr;
  }
  gang_end(&near);
  gang_end(&far);
  remove_pair(state, j);
}

void regang_pair(FabricState* state, unsigned i) {
  near_end(state, i).regang = 0;
  far_end(state, i).regang = 0;
  if (!is_processor_pair(state, i)) return;
  for (uint8_t j = static_cast<uint8_t>(i + 1); j < state->link_count; ++j) {
    if (is_other_sublink(state, i, j)) {
      merge_pairs(state, i, j);
      return;
    }
  }
}

}  // namespace

void regang_links(FabricState* state) {
  for (uint8_t i = 0; i < state->link_count; ++i) regang_pair(state, i);
}

}  // namespace fabric
