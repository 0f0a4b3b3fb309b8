// The topology graph computed for a described board's coherent fabric, and
// what the `graph` command prints of it: the forms a description, a firmware
// and a program take.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/description/description.h"
#include "topology/topology_generator.h"

namespace fabric_sim {

// The board's fabric for the generator: processor positions as graph nodes,
// and the coherent links the module will use: a link whose Link Failure
// stays set at either end ("sticks", "appears-later") is passed over by
// discovery, so it is left out.
struct BoardGraph {
  int nodes = 0;
  std::vector<topology::Link> links;
  std::vector<CoherentLinkDesc> left_out;
  topology::GeneratedGraph graph;
  std::optional<int> builtin;  // the catalogue graph that already fits, if any
};

// Throws DescriptionError when the links the module uses do not join every processor.
BoardGraph board_graph(const MachineDescription& description);

// The generated graph's bytes (a TopologyGraph), for a host topology list of one graph.
std::vector<uint8_t> generate_topology_graph(const MachineDescription& description);

// The three forms `graph` prints: the [[platform.topology]] section, a C
// initialiser named after `name`, and JSON.
std::string topology_rows_text(const std::vector<uint8_t>& graph);
std::string topology_c_text(const std::vector<uint8_t>& graph, const std::string& name);
std::string topology_json_text(const BoardGraph& board, const MachineDescription& description);

// What `graph` prints: the three forms with the board's routes around them,
// or only one form ("rows", "c" or "json").
void write_graph(std::ostream& out, const BoardGraph& board, const MachineDescription& description,
                 const std::string& only);

}  // namespace fabric_sim
