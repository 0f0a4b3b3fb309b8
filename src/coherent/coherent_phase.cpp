#include "entry/phases.h"

namespace fabric {

void coherent_phase(FabricState* state) {
  state->last_node = 0;
  state->link_count = 0;
}

}  // namespace fabric
