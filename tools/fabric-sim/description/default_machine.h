// The machine fabric-sim runs when it is given none.
#pragma once

#include <string>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

// Its description, as a file would hold it (`fabric-sim example` prints it).
const std::string& default_machine_text();
MachineDescription default_machine();

}  // namespace fabric_sim
