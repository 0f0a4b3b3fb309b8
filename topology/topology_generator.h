// Topology graphs computed for any connected coherent fabric of 1 to 8
// processors, in the byte format the module's matching reads (a host
// topology list): N, then N x N cells of broadcast mask and routes byte.
//
// Routes are shortest paths where the choice among them can keep the
// channel dependencies of requests (and of responses, which take the same
// routes on channels of their own) free of cycles. Where no choice can, every
// route follows up*/down* order over a breadth-first tree instead: a route
// never turns from a link leading away from the tree's root onto one leading
// towards it, which leaves no cycle; some routes then take more hops than the
// shortest path. Broadcasts from each node go down a breadth-first tree of
// their own, so each node receives each broadcast once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/channel_dependencies.h"

namespace topology {

// A coherent link between processors a and b (graph nodes 0 to N - 1). Several
// links between one pair are one adjacency: matching routes them all over one.
struct Link {
  int a = 0;
  int b = 0;
};

using NodeTable = std::array<std::array<uint8_t, 8>, 8>;

// A route that takes more hops than the shortest path between its ends.
struct LongerRoute {
  uint8_t from = 0;
  uint8_t to = 0;
  uint8_t hops = 0;
  uint8_t shortest = 0;
};

struct GeneratedGraph {
  std::vector<uint8_t> bytes;  // the TopologyGraph: 1 + 2 x N x N bytes
  uint8_t nodes = 0;
  NodeTable hops{};      // hops[a][b]: the route's length from a to b, requests and responses alike
  NodeTable distance{};  // distance[a][b]: the shortest path's length
  // Empty when every route is a shortest path; else the up*/down* root and the longer routes.
  std::optional<uint8_t> updown_root;
  std::vector<LongerRoute> longer;
  // The search among shortest paths: its steps, and whether it stopped at its
  // bound before it had tried every choice (then an acyclic choice of
  // shortest paths may exist that it did not reach).
  long search_steps = 0;
  bool search_bounded = false;
  sim::DependencyVerdict dependencies;  // of the graph's own routes, graph node numbers as node IDs
  uint8_t longest_route() const;
};

// The graph for `nodes` processors joined by `links`. Throws
// std::invalid_argument for a node count outside 1 to 8, a link naming a
// processor outside 0 to nodes - 1 or a processor linked to itself, and a
// fabric that is not connected.
GeneratedGraph generate_topology(int nodes, const std::vector<Link>& links);

// The dependencies of a graph's request and response routes, followed cell by
// cell from every node to every other (graph node numbers as node IDs, the
// next node as link number). Not determined when some route does not arrive.
sim::DependencyVerdict graph_dependencies(const std::vector<uint8_t>& graph);

// The index of the first graph of the module's built-in catalogue whose shape
// is this fabric's (as matching would find it), if any.
std::optional<int> builtin_graph_fitting(int nodes, const std::vector<Link>& links);

}  // namespace topology
