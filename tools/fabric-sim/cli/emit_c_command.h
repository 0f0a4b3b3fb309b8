// `fabric-sim emit-c`: the board's platform code written where the command
// line asks.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "fabric-sim/description/description.h"
#include "fabric-sim/generate/emit_c.h"

namespace fabric_sim {

// What `emit-c` was asked on the command line.
struct EmitCRequest {
  std::string file;
  std::string output;  // empty or "-": standard output
  EmitOptions options;
  bool graph = false;
  int tolerate = 0;  // with --graph: the list that survives the loss of up to this many coherent links
};

// The topology list --graph takes: the graph generated for the board's coherent fabric
// (with --tolerate, the list around it).
using TopologyListSource = std::function<TopologyList(const MachineDescription&)>;

// Carries out a request; an empty source refuses --graph. Returns the tool's exit status.
int emit_c_command(const EmitCRequest& request, const TopologyListSource& graph_source, std::ostream& out,
                   std::ostream& err);

}  // namespace fabric_sim
