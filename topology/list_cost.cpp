#include "topology/list_cost.h"

#include <stdexcept>
#include <string>

#include "coherent/coherent.h"
#include "coherent/topology_catalogue.h"
#include "family/family_ops.h"

namespace topology {
namespace {

// Matching only writes routes and, when nothing fits, enables node 0's
// routing: here neither goes anywhere.
FABRIC_INTERNAL_CALL void drop_route(unsigned, unsigned, unsigned, unsigned, uint32_t, const fabric::FamilyOps*) {}
FABRIC_INTERNAL_CALL void drop_routing_enable(unsigned, const fabric::FamilyOps*) {}

// The state discovery leaves for this fabric: its node count, its pairs as
// recorded and its adjacency.
void load_discovered(fabric::FabricState& state, const DiscoveredFabric& found) {
  if (found.links.size() > fabric::kMaxPairs) {
    throw std::invalid_argument(std::to_string(found.links.size()) + " coherent links; discovery records 64 at most");
  }
  state.last_node = static_cast<uint8_t>(found.nodes() - 1);
  state.link_count = 0;
  for (const CoherentLink& l : found.links) {
    fabric::PortEntry& near = fabric::near_end(&state, state.link_count);
    fabric::PortEntry& far = fabric::far_end(&state, state.link_count);
    near = fabric::PortEntry{};
    far = fabric::PortEntry{};
    near.kind = far.kind = fabric::kPortProcessor;
    near.node = static_cast<uint8_t>(l.a.processor);
    near.link = static_cast<uint8_t>(l.a.link);
    far.node = static_cast<uint8_t>(l.b.processor);
    far.link = static_cast<uint8_t>(l.b.link);
    ++state.link_count;
    if (state.fabric_adjacency[near.node][far.node] == 0) {
      ++state.fabric_degree[near.node];
      ++state.fabric_degree[far.node];
      state.fabric_adjacency[near.node][far.node] = state.fabric_adjacency[far.node][near.node] = 1;
    }
  }
}

constexpr uint8_t kUnmapped = 0xFF;

// A graph matching would try (of the fabric's node count, and usable) whose
// adjacency equals the fabric's under the mapping matching left.
bool agrees_under_mapping(const fabric::FabricState& state, fabric::TopologyGraph graph) {
  const unsigned n = state.last_node + 1u;
  if (fabric::graph_node_count(graph) != n || !fabric::graph_is_usable(graph)) return false;
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) {
      if ((state.fabric_adjacency[i][j] != 0) != fabric::graph_is_linked(graph, state.perm[i], state.perm[j])) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

RomCost rom_cost(const GraphList& list, size_t pointer_bytes) {
  RomCost cost;
  for (const std::vector<uint8_t>& graph : list) cost.graph_bytes += graph.size();
  cost.pointer_bytes = (list.size() + 1) * pointer_bytes;
  return cost;
}

MatchingWork matching_work(const DiscoveredFabric& found, const GraphList& list) {
  std::vector<const uint8_t*> pointers;
  for (const std::vector<uint8_t>& graph : list) {
    if (graph.empty()) throw std::invalid_argument("an empty graph would end the list");
    pointers.push_back(graph.data());
  }
  pointers.push_back(nullptr);
  PlatformConfig config{};
  config.topology_list = pointers.data();
  fabric::FamilyOps ops{};
  ops.max_nodes = fabric::kMaxNodes;
  ops.write_full_route = drop_route;
  ops.enable_routing = drop_routing_enable;
  fabric::FabricState state{};
  state.config = &config;
  state.ops = &ops;
  load_discovered(state, found);
  for (uint8_t& node : state.reverse_perm) node = kUnmapped;

  MatchingWork work;
  fabric::match_topology(&state, &work.steps);
  // A match leaves the inverse of its mapping behind; matching keeps no
  // index of the graph, but the first graph of the list on which the mapping
  // makes the adjacency agree is the one taken: any earlier one would have
  // fitted first.
  if (state.reverse_perm[0] == kUnmapped) return work;
  for (size_t i = 0; i < list.size() && !work.graph; ++i) {
    if (agrees_under_mapping(state, list[i].data())) work.graph = i;
  }
  return work;
}

ToleranceCost tolerance_cost(const Fabric& fabric, const TolerantList& list) {
  const GraphList bytes = list.bytes();
  ToleranceCost cost;
  cost.tolerate = list.tolerate;
  cost.graphs = bytes.size();
  cost.rom = rom_cost(bytes);
  for (size_t g = 0; g < list.graphs.size(); ++g) {
    for (const Loss& loss : list.graphs[g].serves) {
      const MatchingWork work = matching_work(discover(fabric, loss), bytes);
      if (work.graph != g) {
        throw std::logic_error("a fabric the list serves with graph " + std::to_string(g) + " takes " +
                               (work.graph ? "graph " + std::to_string(*work.graph) : std::string("none")));
      }
      ++cost.fabrics;
      if (loss.empty()) cost.whole_steps = work.steps;
      if (cost.fabrics == 1 || work.steps > cost.worst_steps) {
        cost.worst_steps = work.steps;
        cost.worst_loss = loss;
      }
    }
  }
  return cost;
}

}  // namespace topology
