// `fabric-sim check`: every error of a description, then the usual mistakes
// that are no errors (warnings), for a board the module can run.
#pragma once

#include <string>
#include <vector>

#include "fabric-sim/command.h"
#include "fabric-sim/description.h"

namespace fabric_sim {

struct CheckWarning {
  int line = 0;
  std::string key;  // "platform.skip_link[0]"
  std::string text;
};

// The warnings of a valid description (its text and what it reads as).
std::vector<CheckWarning> description_warnings(const std::string& text, const MachineDescription& machine);

Command add_check_command(CLI::App& tool);

}  // namespace fabric_sim
