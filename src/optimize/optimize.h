// The steps of link optimisation and of the traffic and buffer phase.
#pragma once

#include "entry/fabric_state.h"

namespace fabric {

// Merges the two sublink pairs of one processor link back into one pair.
FABRIC_INTERNAL_CALL void regang_links(FabricState* state);

// Per pair: the widest widths and the highest frequency both ends support,
// within the host's limits.
FABRIC_INTERNAL_CALL void select_width_frequency(FabricState* state);
// The sublinks of one link are lowered until their two frequencies may run
// together, and processor-to-processor pairs are held to codes 0 to 6 when
// some run above 1000 MHz and others not.
FABRIC_INTERNAL_CALL void fix_sublink_frequencies(FabricState* state);

// Spreads traffic over the links joining the two nodes of a two-node fabric.
FABRIC_INTERNAL_CALL void distribute_traffic(FabricState* state);

}  // namespace fabric
