// Builds the model machine a description names: processors at their
// positions, coherent links, IO chains and link faults.
#pragma once

#include "fabric-sim/description/description.h"
#include "sim/board.h"

namespace fabric_sim {

// Builds into an empty board. A description the model refuses (which
// validation should have caught) becomes a DescriptionError.
void build_board(const MachineDescription& description, sim::Board& board);

}  // namespace fabric_sim
