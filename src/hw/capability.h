// Walking a device function's PCI capability list.
#pragma once

#include "hw/config_space.h"

namespace fabric {

// One step along the list: from the header (register part 0) to the first
// block, or from a block to the next. Leaves kCfgNone when there is none.
FABRIC_INTERNAL_CALL void next_capability(CfgAddr* cursor);

// Searches the list of the function that holds `function_addr` for the first
// block whose header, masked, equals `match`. Returns its address or kCfgNone.
// The search is bounded: a list that loops through several blocks cannot hang
// the boot, since a function's 256-byte space holds at most 48 blocks.
FABRIC_INTERNAL_CALL CfgAddr find_capability(CfgAddr function_addr, uint32_t mask, uint32_t match);

}  // namespace fabric
