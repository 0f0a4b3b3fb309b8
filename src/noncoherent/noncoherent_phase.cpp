#include "entry/phases.h"
#include "family/family_ops.h"
#include "noncoherent/noncoherent.h"

namespace fabric {
namespace {

// The tests stop at the first that says no: a skipped link's failure status
// is never read, a failed link's type never examined.
bool walks_link(FabricState* state, unsigned node, unsigned link, unsigned southbridge_link) {
  const FamilyOps* ops = state->ops;
  auto on_skip_link = state->config->on_skip_link;
  if (on_skip_link != nullptr && on_skip_link(node, link)) return false;
  if (node == 0 && link == southbridge_link) return false;  // walked first, unconditionally
  if (ops->read_link_failure(node, link, state, ops)) return false;
  return ops->is_noncoherent_link(node, link, ops);
}

}  // namespace

// Bus numbers and map entries go out in walk order: the southbridge chain
// takes the first of each, then the chains by ascending node and link.
void noncoherent_phase(FabricState* state) {
  const FamilyOps* ops = state->ops;
  uint8_t southbridge_link = ops->read_southbridge_link(ops);
  walk_chain(0, southbridge_link, state);
  for (unsigned node = 0; node <= state->last_node; ++node) {
    for (unsigned link = 0; link < ops->max_links; ++link) {
      uint8_t n = static_cast<uint8_t>(node);
      uint8_t l = static_cast<uint8_t>(link);
      if (walks_link(state, n, l, southbridge_link)) walk_chain(n, l, state);
    }
  }
}

}  // namespace fabric
