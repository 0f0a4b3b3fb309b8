// The four phases of a run, in the order the entry calls them.
#pragma once

#include "entry/fabric_state.h"

namespace fabric {

FABRIC_INTERNAL_CALL void coherent_phase(FabricState* state);     // src/coherent
FABRIC_INTERNAL_CALL void noncoherent_phase(FabricState* state);  // src/noncoherent
FABRIC_INTERNAL_CALL void optimize_links(FabricState* state);     // src/optimize
FABRIC_INTERNAL_CALL void tune_fabric(FabricState* state);        // src/optimize

}  // namespace fabric
