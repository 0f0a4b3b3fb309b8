// A machine description written back as TOML, in the format the reader takes
// (docs/machine-format.md): what the property checks keep of a generated or
// minimised machine, so that `fabric-sim run` and `fabric-sim properties`
// can take it up again. Reading the text gives the description back: the
// same board, faults and policies; only keys at their defaults are left out.
#pragma once

#include <string>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

// `comment` (any number of lines) heads the file as TOML comments.
std::string description_text(const MachineDescription& description, const std::string& comment = "");

}  // namespace fabric_sim
