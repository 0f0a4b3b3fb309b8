// `fabric-sim emit-c`: the platform's C code for a board, from the same
// parsed policies (PlatformDesc) that the model's callbacks carry out in a
// run. The file is C11 for firmware: it includes fabric/fabric_init.h only,
// needs no C library, and holds constant data and one small static function
// per callback; what it defines is `const PlatformConfig NAME_platform_config`.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

// A topology list, one graph per entry in the module's byte format.
using TopologyList = std::vector<std::vector<uint8_t>>;

struct EmitOptions {
  std::string prefix = "board";  // names every table, callback and the config: board_platform_config
  // on_event hands the event's catalogue names to the firmware as well
  // (fabric_platform_event_named, fabric/event_names.h).
  bool event_names = false;
  // The list to emit instead of the description's (--graph); none: the description's own.
  std::optional<TopologyList> topologies;
};

// The whole generated file. The same description and options give the same bytes.
std::string emit_c(const MachineDescription& description, const EmitOptions& options = {});

}  // namespace fabric_sim
