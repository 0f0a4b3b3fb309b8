// The four phases of a run, in the order the entry calls them.
#pragma once

#include "entry/fabric_state.h"

namespace fabric {

void coherent_phase(FabricState* state);     // src/coherent
void noncoherent_phase(FabricState* state);  // src/noncoherent
void optimize_links(FabricState* state);     // src/optimize
void tune_fabric(FabricState* state);        // src/optimize

}  // namespace fabric
