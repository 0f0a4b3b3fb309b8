// `fabric-sim check`: every error of a description, then the usual mistakes
// that are no errors (warnings), for a board the module can run.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

struct CheckWarning {
  int line = 0;
  std::string key;  // "platform.skip_link[0]"
  std::string text;
};

// The warnings of a valid description (its text and what it reads as).
std::vector<CheckWarning> description_warnings(const std::string& text, const MachineDescription& machine);

// What `check` found in a file: its errors, or the warnings of a valid one.
struct CheckOutcome {
  size_t errors = 0;
  size_t warnings = 0;
};

// Checks the file: writes every error (up to a limit) to `err`, or the
// warnings to `err` and the file's summary to `out`.
CheckOutcome check_description(const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace fabric_sim
