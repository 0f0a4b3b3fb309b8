#include "coherent/coherent.h"
#include "coherent/topology_catalogue.h"
#include "entry/events.h"
#include "family/family_ops.h"
#include "hw/bits.h"

namespace fabric {
namespace {

constexpr uint8_t kBootNode = 0;
constexpr uint8_t kBroadcastMaskBits = 8;

uint8_t node_count(const FabricState* state) { return static_cast<uint8_t>(state->last_node + 1); }

TopologyList topology_list(const FabricState* state) {
  TopologyList host_list = state->config->topology_list;
  return host_list != nullptr ? host_list : builtin_topologies();
}

// Only for a graph of the fabric's own node count.
void load_graph_shape(FabricState* state, TopologyGraph graph) {
  uint8_t n = node_count(state);
  for (uint8_t a = 0; a < n; ++a) {
    state->graph_degree[a] = 0;
    for (uint8_t b = 0; b < n; ++b) {
      uint8_t linked = graph_is_linked(graph, a, b) ? 1 : 0;
      state->graph_adjacency[a][b] = linked;
      state->graph_degree[a] = static_cast<uint8_t>(state->graph_degree[a] + linked);
    }
  }
}

bool fits(FabricState* state, TopologyGraph graph, uint32_t* steps) {
  if (graph_node_count(graph) != node_count(state) || !graph_is_usable(graph)) return false;
  load_graph_shape(state, graph);
  return find_node_mapping(0, state, steps);
}

// True when every pair of the first `mapped` discovered nodes, the diagonal
// included, is linked exactly as the graph nodes they play.
bool mapped_nodes_agree(const FabricState* state, unsigned mapped) {
  for (uint8_t i = 0; i < mapped; ++i) {
    for (uint8_t j = 0; j < mapped; ++j) {
      if (state->fabric_adjacency[i][j] != state->graph_adjacency[state->perm[i]][state->perm[j]]) return false;
    }
  }
  return true;
}

bool is_taken(const FabricState* state, unsigned depth, unsigned graph_node) {
  for (uint8_t k = 0; k < depth; ++k) {
    if (state->perm[k] == graph_node) return true;
  }
  return false;
}

// The link of discovered node s towards the node that plays graph node g.
// Kept out of line: requests, responses and every broadcast bit ask for it,
// and one copy is the smaller ROM image.
__attribute__((noinline)) uint8_t link_towards(const FabricState* state, unsigned s, unsigned graph_node) {
  if (graph_node >= kMaxNodes) return kNoLink;
  return link_between(s, state->reverse_perm[graph_node], state);
}

uint32_t broadcast_links(const FabricState* state, unsigned s, unsigned mask) {
  uint32_t links = 0;
  for (uint8_t k = 0; k < kBroadcastMaskBits; ++k) {
    if ((mask & (1u << k)) != 0) links |= bit_or_zero(link_towards(state, s, k));
  }
  return links;
}

void write_graph_route(const FabricState* state, TopologyGraph graph, unsigned s, unsigned r) {
  const FamilyOps* ops = state->ops;
  uint8_t a = state->perm[s];
  uint8_t b = state->perm[r];
  uint8_t request = kSelfLink;
  uint8_t response = kSelfLink;
  if (s != r) {
    request = link_towards(state, s, graph_request_route(graph, a, b));
    response = link_towards(state, s, graph_response_route(graph, a, b));
  }
  ops->write_full_route(s, r, request, response, broadcast_links(state, s, graph_broadcast_mask(graph, a, b)), ops);
}

// From the highest node down, so that the nodes below the one being
// reprogrammed still carry node 0's requests over the discovery routes.
void program_routes(FabricState* state, TopologyGraph graph) {
  const FamilyOps* ops = state->ops;
  uint8_t n = node_count(state);
  for (uint8_t i = 0; i < n; ++i) state->reverse_perm[state->perm[i]] = i;
  for (uint8_t s = n; s-- > 0;) {
    for (uint8_t r = 0; r < n; ++r) write_graph_route(state, graph, s, r);
    // Entry n was discovery's last probe target: back to the node itself.
    if (n < route_target_count(state)) ops->write_full_route(s, n, kSelfLink, kSelfLink, 0, ops);
  }
}

void reduce_to_boot_node(FabricState* state) {
  post_event(state, EV_CLASS_ERROR, EV_COH_UNMATCHED, state->last_node);
  state->last_node = 0;
  state->link_count = 0;
  state->ops->enable_routing(kBootNode, state->ops);
}

}  // namespace

uint8_t link_between(unsigned a, unsigned b, const FabricState* state) {
  for (const PortEntry* near = state->ports; near < state->ports + 2 * state->link_count; near += 2) {
    const PortEntry& far = near[1];
    if (near->node == a && far.node == b) return near->link;
    if (far.node == a && near->node == b) return far.link;
  }
  return kNoLink;
}

// The depth-first search over candidates in increasing order, kept to a loop
// with one byte per level (the next candidate to try) rather than a
// recursion: the firmware's stack is small. A step is one visit of a level,
// as a recursive call would be.
bool find_node_mapping(unsigned depth, FabricState* state, uint32_t* steps) {
  uint8_t n = node_count(state);
  uint8_t next_candidate[kMaxNodes];
  uint8_t level = depth;
  for (;;) {
    // Visit `level` with perm[0 .. level - 1] in place. Two mapped nodes that
    // disagree disagree in every completion as well, so the mapping is given
    // up at once rather than at full depth; the first match is the same. A
    // complete mapping gets the whole comparison.
    if (steps != nullptr) ++*steps;
    bool agree = mapped_nodes_agree(state, level < n ? level : n);
    if (agree && level >= n) return true;
    if (agree) next_candidate[level] = 0;
    // Try the level's next candidate, or back up until one has one left.
    for (;;) {
      if (agree) {
        uint8_t candidate = next_candidate[level];
        while (candidate < n &&
               (state->fabric_degree[level] != state->graph_degree[candidate] || is_taken(state, level, candidate))) {
          ++candidate;
        }
        if (candidate < n) {
          state->perm[level] = candidate;
          next_candidate[level] = static_cast<uint8_t>(candidate + 1);
          ++level;
          break;
        }
      }
      if (level == depth) return false;
      --level;
      agree = true;
    }
  }
}

void match_topology(FabricState* state, uint32_t* steps) {
  for (TopologyList graph = topology_list(state); *graph != nullptr; ++graph) {
    if (fits(state, *graph, steps)) {
      program_routes(state, *graph);
      return;
    }
  }
  reduce_to_boot_node(state);
}

}  // namespace fabric
