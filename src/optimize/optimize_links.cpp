#include "entry/phases.h"
#include "family/family_ops.h"
#include "optimize/optimize.h"

namespace fabric {

// Regang sees each sublink's capabilities as gathered; selection sees the merged pairs.
void optimize_links(FabricState* state) {
  const FamilyOps* ops = state->ops;
  ops->gather_link_caps(state, ops);
  regang_links(state);
  select_width_frequency(state);
  fix_sublink_frequencies(state);
  ops->program_links(state, ops);
}

}  // namespace fabric
