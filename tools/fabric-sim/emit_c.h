// `fabric-sim emit-c`: the platform's C code for a board, from the same
// parsed policies (PlatformDesc) that the model's callbacks carry out in a
// run. The file is C11 for firmware: it includes fabric/fabric_init.h only,
// needs no C library, and holds constant data and one small static function
// per callback; what it defines is `const PlatformConfig NAME_platform_config`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/command.h"
#include "fabric-sim/description.h"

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

// What `emit-c` was asked on the command line.
struct EmitCRequest {
  std::string file;
  std::string output;  // empty or "-": standard output
  EmitOptions options;
  bool graph = false;
};

// The topology list --graph takes: the graph generated for the board's coherent fabric.
using TopologyListSource = std::function<TopologyList(const MachineDescription&)>;

// Carries out a request; an empty source refuses --graph. Returns the tool's exit status.
int emit_c_command(const EmitCRequest& request, const TopologyListSource& graph_source, std::ostream& out,
                   std::ostream& err);

// `fabric-sim emit-c FILE [-o OUT.c] [--prefix NAME] [--graph] [--event-names]`; --graph
// emits the one graph the generator computes for the board's fabric (fabric-sim graph).
Command add_emit_c_command(CLI::App& tool);

}  // namespace fabric_sim
