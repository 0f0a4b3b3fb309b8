// The census: every connected shape of processor fabric of some sizes, from
// nauty's geng, each built as a board and run twice, once with the built-in
// catalogue and once with the topology graph generated for it; with
// --tolerate K, then once more per loss of up to K of its coherent links,
// with the list that tolerates them as its topology list.
#pragma once

#include <cstdint>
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
  unsigned jobs = 0;            // 0: every core
  std::optional<int> tolerate;  // 1 or 2: the lost-link runs; none: without them
};

// A shape's lost-link runs: the board with the list that tolerates K lost
// links, run once per loss of up to K links (a Link Failure that stays set
// at both ends of each). A run comes up whole when every processor discovery
// still reaches comes up, the checks are clean, the routes' channel
// dependencies acyclic, each lost link left alone for its Link Failure and
// the southbridge chain numbered.
struct LostLinkRuns {
  size_t graphs = 0;        // the list's
  size_t rodata_bytes = 0;  // its bytes in the firmware's .rodata (topology/list_cost.h)
  size_t runs = 0, whole = 0;
  int longest_route = 0;    // the longest route of a graph a loss takes
  uint32_t most_steps = 0;  // the most matching steps of any fabric the list serves (topology/list_cost.h)
  std::string problem;      // the first run that did not come up whole: its loss and why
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
  std::string problem;               // the first problem of a run that is not clean
  std::optional<LostLinkRuns> lost;  // with --tolerate
};

struct CensusRow {
  int nodes = 0;
  size_t shapes = 0, impossible = 0, catalogue_fits = 0, clean_generated = 0, acyclic_generated = 0, shortest_only = 0;
  int longest_route = 0;
  // With --tolerate: the lost-link runs of the possible shapes, those that
  // came up whole, the list of the most graphs and its bytes, and the longest
  // route of a graph a loss takes.
  size_t lost_runs = 0, lost_whole = 0, largest_list = 0, largest_list_bytes = 0;
  int longest_after_loss = 0;
  uint32_t most_steps = 0;
};

struct CensusResult {
  CensusOptions options;
  std::string geng;  // the program that enumerated the shapes
  std::vector<ShapeOutcome> shapes;
  std::vector<CensusRow> rows() const;  // one per node count, then the total (nodes 0)
  // Every possible shape boots clean with its generated graph and, with
  // --tolerate, comes up whole after every loss its list tolerates.
  bool clean() const;
};

// Throws std::runtime_error when geng cannot be run.
CensusResult run_census(const CensusOptions& options, std::ostream* progress);
void write_census(std::ostream& out, const CensusResult& census);
void write_census_json(std::ostream& out, const CensusResult& census);

}  // namespace fabric_sim
