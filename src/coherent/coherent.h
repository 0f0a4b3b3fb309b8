// The coherent fabric's steps, in the order the coherent phase runs them:
// discovery numbers the processors and records their links, matching programs
// the final routes from a topology graph, completion tells every node the
// size of the fabric.
#pragma once

#include <stdint.h>

#include "entry/fabric_state.h"

namespace fabric {

// Numbers every processor reachable from node 0 and records each coherent
// link once as a port pair and in fabric_adjacency / fabric_degree.
FABRIC_INTERNAL_CALL void discover_coherent(FabricState* state);

// Routes node 0's requests for `target` along the discovery path to `node`:
// on every node from node 0 to node's parent, the entry for target leads on
// towards node. Nothing for node 0.
FABRIC_INTERNAL_CALL void route_along_tree(unsigned node, unsigned target, FabricState* state);

// Finds the first graph of the topology list that fits the discovered fabric
// and writes every node's routes from it; reduces the fabric to node 0 when
// none fits. `steps`, when given, counts the search's steps over all graphs
// tried (see find_node_mapping).
FABRIC_INTERNAL_CALL void match_topology(FabricState* state, uint32_t* steps = nullptr);

// Completes perm[depth] onwards into a mapping under which the fabric's and
// the graph's adjacency agree; true when one was found. Candidates go in
// increasing order, so the mapping kept is the smallest that fits; a partial
// mapping is given up as soon as two of its nodes disagree, which cuts only
// mappings that could never fit. One step is one call: the root of a graph,
// or one candidate that passed the degree and used tests. `steps`, when
// given, is raised by one per step (modulo 2^32); it lives in the caller's
// storage, as the module keeps no counter of its own.
FABRIC_INTERNAL_CALL bool find_node_mapping(unsigned depth, FabricState* state, uint32_t* steps = nullptr);

// The link of node a on which the first recorded pair joins a to b; kNoLink
// when no pair does.
FABRIC_INTERNAL_CALL uint8_t link_between(unsigned a, unsigned b, const FabricState* state);

// Node and core totals on every node, then the configuration limit bit.
FABRIC_INTERNAL_CALL void finish_coherent(FabricState* state);

// Route entries a node has: the most nodes of the family, never more than
// the eight entries in front of the node ID register.
FABRIC_INTERNAL_CALL uint8_t route_target_count(const FabricState* state);

}  // namespace fabric
