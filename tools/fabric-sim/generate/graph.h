// The topology graph computed for a described board's coherent fabric, the
// list that tolerates lost links around it, and what the `graph` command
// prints of them: the forms a description, a firmware and a program take.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/campaign/board_fabric.h"
#include "fabric-sim/description/description.h"
#include "topology/list_cost.h"
#include "topology/tolerant_list.h"
#include "topology/topology_generator.h"

namespace fabric_sim {

// The board's fabric for the generator: processor positions as graph nodes,
// and the coherent links discovery will record (campaign/board_fabric.h): a
// link whose Link Failure is set before discovery probes it is left out.
struct BoardGraph {
  int nodes = 0;
  std::vector<topology::Link> links;
  std::vector<CoherentLinkDesc> used;  // the links kept, in description order: links[i] is used[i]
  std::vector<CoherentLinkDesc> left_out;
  std::vector<CoherentLinkDesc> dying;  // kept, as discovery records them, but dead after: no graph helps
  topology::Fabric fabric;              // the same links as discovery sees them: fabric.links[i] is used[i]
  topology::GeneratedGraph graph;       // the board's own graph: the first of the list
  std::optional<int> builtin;           // the catalogue graph that already fits, if any
  // The board's own graph and, with --tolerate K, one graph for every other
  // shape the loss of up to K of the links kept leaves.
  topology::TolerantList list;
};

// Throws DescriptionError when the links the module uses do not join every
// processor, std::invalid_argument for `tolerate` outside 0 to 2, and
// std::runtime_error for `tolerate` above 0 in a build that cannot tell
// fabric shapes apart.
BoardGraph board_graph(const MachineDescription& description, int tolerate = 0);

// The generated graph's bytes (a TopologyGraph), for a host topology list of one graph.
std::vector<uint8_t> generate_topology_graph(const MachineDescription& description);
// The whole list for losses of up to `tolerate` links, the board's own graph first.
std::vector<std::vector<uint8_t>> generate_topology_list(const MachineDescription& description, int tolerate);

// "P0 L0 - P1 L0" for one lost link, "P0 L0 - P1 L0 and P1 L1 - P2 L0" for two.
std::string loss_text(const BoardGraph& board, const topology::Loss& loss);

// What each K costs the board: graphs, .rodata bytes, the most matching
// work. K = 0 to 2 where the build can tell shapes apart, K = 0 alone otherwise.
std::vector<topology::ToleranceCost> tolerance_costs(const BoardGraph& board);

// The three forms `graph` prints: the [[platform.topology]] sections, C
// initialisers and the list named after `name`, and JSON.
std::string topology_rows_text(const std::vector<uint8_t>& graph);
std::string topology_list_rows_text(const BoardGraph& board);
std::string topology_c_text(const std::vector<uint8_t>& graph, const std::string& name);
std::string topology_list_c_text(const BoardGraph& board, const std::string& name);
std::string topology_json_text(const BoardGraph& board, const MachineDescription& description);

// What `graph` prints: the three forms with the board's routes and the cost
// of each K around them, or only one form ("rows", "c" or "json").
void write_graph(std::ostream& out, const BoardGraph& board, const MachineDescription& description,
                 const std::string& only);

}  // namespace fabric_sim
