// Topology graphs: the byte format shared by the host's lists and the
// built-in catalogue, and the accessors matching reads them through.
//
// A graph is N, then N x N cells of two bytes stored row by row: cell (a, b)
// is graph node a's entry for graph node b, broadcast mask first (bit k: pass
// broadcasts from b on to k), then the routes byte (request route in bits 3:0,
// response route in bits 7:4, 0xF for node a itself). Nodes a and b are
// linked exactly when the request route of cell (a, b) is b. The built-in
// fully connected graphs of 3 to 8 nodes are kept as N alone; the accessors
// below give their cells, so only they read a graph's cells.
#pragma once

#include <stdint.h>

#include "hw/internal_call.h"

namespace fabric {

using TopologyGraph = const uint8_t*;       // points at the graph's byte 0, N
using TopologyList = const TopologyGraph*;  // ended by a null graph

constexpr uint8_t kGraphSelf = 0xF;  // route "node a itself"

// The 16 built-in graphs in catalogue order, then the null graph.
FABRIC_INTERNAL_CALL TopologyList builtin_topologies();

// Cell accessors: a and b are graph node numbers below the graph's own N;
// they are not checked here.
FABRIC_INTERNAL_CALL uint8_t graph_node_count(TopologyGraph graph);
FABRIC_INTERNAL_CALL uint8_t graph_broadcast_mask(TopologyGraph graph, unsigned a, unsigned b);
FABRIC_INTERNAL_CALL uint8_t graph_request_route(TopologyGraph graph, unsigned a, unsigned b);
FABRIC_INTERNAL_CALL uint8_t graph_response_route(TopologyGraph graph, unsigned a, unsigned b);
FABRIC_INTERNAL_CALL bool graph_is_linked(TopologyGraph graph, unsigned a, unsigned b);

// True when the graph can be turned into routes: 1 to 8 nodes, every
// off-diagonal request and response route names a node below N, other than
// the row's own node, that the row's node is linked to, and so does every
// broadcast bit but the row's own, which is accepted and ignored. Matching
// passes over any other graph, so that a faulty host graph can never lead to
// a link number the fabric does not have.
FABRIC_INTERNAL_CALL bool graph_is_usable(TopologyGraph graph);

}  // namespace fabric
