// Topology lists that tolerate lost coherent links.
//
// Matching takes the first graph of the list whose adjacency equals the
// discovered fabric's, so a list made of the board's own graph alone leaves a
// machine that lost one coherent link with node 0 alone. A tolerant list holds
// the board's own graph first, then one graph for every other shape that
// losing up to K of the board's coherent links can leave, as discovery from
// the boot processor finds it:
//  - a lost link between two processors still joined by another link leaves
//    the shape as it was: no graph;
//  - a loss that leaves the fabric connected: the graph of the shape left;
//  - a loss that cuts the fabric: the graph of the part that holds the boot
//    processor, the only part discovery reaches (one node alone included);
//  - fabrics of one shape share one graph, matching finds the mapping.
// Each graph's routes are generated for its own shape (topology_generator.h),
// so no route crosses a lost link.
//
// Graphs come in the order of the fewest lost links that leave their shape,
// the board's own first; within one count, in the order of the first loss
// that leaves the shape. Matching never confuses two graphs of the list: two
// graphs of different node counts are never tried on the same fabric, and two
// of the same count have different shapes, so at most one of them fits. The
// order therefore decides only how much matching work a fabric costs, never
// which graph it takes: a whole fabric always takes the board's own graph.
// That work can be large for a fabric that lost a link: the search tries the
// board's own graph first, and its degree test only prunes at the level of a
// node whose degree differs. Eight fully connected processors less P6-P7 are
// numbered with the two nodes of six links last, so every mapping of the
// first six nodes onto the board's graph is walked: 28,961 steps, then 9 on
// its own graph (list_cost.h measures it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "topology/canonical_shape.h"
#include "topology/topology_generator.h"

namespace topology {

// One end of a coherent link: a processor (by the caller's number for it,
// 0 to processors - 1) and its link number (0 to 7).
struct LinkEnd {
  int processor = 0;
  int link = 0;
};

struct CoherentLink {
  LinkEnd a;
  LinkEnd b;
};

// A board's coherent fabric: its processors, the one the module runs on, and
// the coherent links discovery will use.
struct Fabric {
  int processors = 0;
  int boot = 0;
  std::vector<CoherentLink> links;
};

// A loss: indices into Fabric::links, in increasing order.
using Loss = std::vector<int>;

// What discovery finds of a fabric after a loss. Node n is the processor
// node_processor[n]: node 0 the boot processor, then each processor in the
// order first reached, exploring nodes in number order and each node's links
// in increasing link number. `links` holds the pairs discovery records, in
// that order, as (node, link) at both ends: the explored end first.
struct DiscoveredFabric {
  Loss lost;
  std::vector<int> node_processor;
  std::vector<CoherentLink> links;
  int nodes() const { return static_cast<int>(node_processor.size()); }
  // The links as an adjacency between node numbers.
  std::vector<Link> node_links() const;
};

// Throws std::invalid_argument for a fabric of no processor or more than 8,
// a boot processor or link end outside the board, a link number outside 0 to
// 7, an end that two links share, a processor linked to itself, and a loss
// naming no link of the fabric or one link twice.
DiscoveredFabric discover(const Fabric& fabric, const Loss& lost = {});

// Every loss of 1 to `tolerate` of `links` links: fewer links first, each
// count in increasing order of its link indices.
std::vector<Loss> losses_up_to(int links, int tolerate);

// A graph of the list, numbered as the board's graph is: graph node i is the
// processor graph_processor[i], the processors in increasing number (for the
// board's own graph, graph node i is processor i).
struct ListedGraph {
  GeneratedGraph graph;
  std::vector<int> graph_processor;
  std::vector<Link> links;  // the links left between those processors, in graph node numbers
  int lost_links = 0;       // the fewest lost links that leave this shape: 0 for the board's own
  // Every loss of up to K links that leaves this shape, in loss order; the
  // board's own graph serves the empty loss (the whole fabric) first.
  std::vector<Loss> serves;
};

struct TolerantList {
  int tolerate = 0;
  std::vector<ListedGraph> graphs;
  // The host's topology list, in list order.
  std::vector<std::vector<uint8_t>> bytes() const;
  // The graph that serves the fabric discovery finds after `loss` (of up to
  // K links; the empty loss is the whole fabric): the index into graphs.
  // Throws std::invalid_argument for a loss of more than K links.
  size_t graph_serving(const Loss& loss) const;
};

constexpr int kMostTolerated = 2;

// The list for losses of up to `tolerate` links (0 to 2); with 0, the board's
// own graph alone. Throws std::invalid_argument for a fabric discover()
// refuses, one that does not join every processor to the boot processor, and
// `tolerate` outside 0 to 2; std::runtime_error for `tolerate` above 0 in a
// build that cannot tell shapes apart.
TolerantList tolerant_list(const Fabric& fabric, int tolerate);

}  // namespace topology
