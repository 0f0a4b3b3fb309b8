// The non-coherent IO chains behind the processors' links.
#pragma once

#include <stdint.h>

#include "entry/fabric_state.h"

namespace fabric {

// Numbers the chain behind `link` of `node`: its bus numbers and
// configuration map entry, its devices' unit IDs, one port pair per device.
FABRIC_INTERNAL_CALL void walk_chain(unsigned node, unsigned link, FabricState* state);

}  // namespace fabric
