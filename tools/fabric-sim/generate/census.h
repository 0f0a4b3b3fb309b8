// The census: every connected shape of processor fabric of some sizes, from
// nauty's geng, each built as a board and run twice, once with the built-in
// catalogue and once with the topology graph generated for it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/channel_dependencies.h"
#include "sim/processor.h"
#include "topology/topology_generator.h"

namespace fabric_sim {

// A connected shape as geng gives it: graph6 text and its edges.
struct Shape {
  int nodes = 0;
  std::string graph6;
  std::vector<topology::Link> links;  // a < b, in graph6 order
};

// Decodes one graph6 line (up to 62 nodes). Throws std::invalid_argument.
Shape parse_graph6(const std::string& line);

// The TOML description of a shape's board, or nothing when the family's
// processors have too few links for it. Processor i is position i; the boot
// processor is the shape's first node with a link to spare for the
// southbridge (its node 0 on family 10h), moved to position 0. The coherent
// links go on each processor's links in increasing link number, in the order
// of the shape's links; the boot processor's southbridge link (link 2 on
// family 0Fh, link 3 on family 10h) is left for a chain of one device.
std::optional<std::string> shape_board_text(const Shape& shape, sim::Family family);

struct CensusOptions {
  int min_nodes = 1;
  int max_nodes = 8;
  sim::Family family = sim::Family::k10h;
  unsigned jobs = 0;  // 0: every core
};

struct ShapeOutcome {
  int nodes = 0;
  std::string graph6;
  bool possible = false;
  std::optional<int> builtin;  // the catalogue graph of this shape, if any
  bool catalogue_clean = false;
  sim::DependencyVerdict catalogue_dependencies;  // the routing oracle's, on the catalogue run
  bool generated_clean = false;
  sim::DependencyVerdict generated_dependencies;  // the routing oracle's, on the generated graph's run
  std::optional<uint8_t> updown_root;
  size_t longer_routes = 0;
  int longest_route = 0;
  std::string problem;  // the first problem of a run that is not clean
};

struct CensusRow {
  int nodes = 0;
  size_t shapes = 0, impossible = 0, catalogue_fits = 0, clean_generated = 0, acyclic_generated = 0, shortest_only = 0;
  int longest_route = 0;
};

struct CensusResult {
  CensusOptions options;
  std::string geng;  // the program that enumerated the shapes
  std::vector<ShapeOutcome> shapes;
  std::vector<CensusRow> rows() const;  // one per node count, then the total (nodes 0)
  bool clean() const;                   // every possible shape boots clean with its generated graph
};

// Throws std::runtime_error when geng cannot be run.
CensusResult run_census(const CensusOptions& options, std::ostream* progress);
void write_census(std::ostream& out, const CensusResult& census);
void write_census_json(std::ostream& out, const CensusResult& census);

}  // namespace fabric_sim
