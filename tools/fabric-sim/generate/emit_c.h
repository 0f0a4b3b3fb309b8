// `fabric-sim emit-c`: the platform's C code for a board, from the same
// parsed policies (PlatformDesc) that the model's callbacks carry out in a
// run. The file is C11 for firmware: it includes fabric/fabric_init.h only,
// needs no C library, and holds constant data and one small static function
// per callback; what it defines is `const PlatformConfig NAME_platform_config`.
// Text from the description and its path goes into comments only, and only as
// characters no compiler reads as anything but a comment's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

// A topology list, one graph per entry in the module's byte format.
using TopologyList = std::vector<std::vector<uint8_t>>;

// The most of the description's text (its name, its summary) and of its path
// that the file's comments take: characters a line, the rest cut and marked
// "..."; and lines of the summary, the rest left out and counted.
constexpr size_t kMaxCommentLine = 200;
constexpr size_t kMaxCommentLines = 64;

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
