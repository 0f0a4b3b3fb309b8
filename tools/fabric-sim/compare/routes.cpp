/*
 * Checks and measures routing tables on a board, and turns a machine's tables into a topology
 * graph. check_board_routes gathers the board's own checks and a hop total; check_machine_routes
 * writes the dumped entries into a board of its own and hands that to the same function, so the
 * two results can be compared. machine_routes_graph works from the same kind of entries but
 * follows each link just one hop, to learn which node it leads to. In both machine functions
 * nodes[i] and entries[i] describe the same processor.
 */
#include "fabric-sim/compare/routes.h"

#include <map>

#include "fabric-sim/description/board_builder.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

namespace nb = sim::nb_regs;

constexpr uint8_t kRoutesSelf = 0x0F;  // a graph cell's route for the node itself
// kRoutesSelf in both halves, request and response: 0x0F | 0x0F << 4 is 0xFF.
constexpr uint8_t kDiagonalRoutes = 0xFF;

const nb::RouteLayout& layout_of(const sim::Processor& p) {
  return p.params().family == sim::Family::k10h ? nb::kRoutes10h : nb::kRoutes0Fh;
}

// Links a request (or response) for `target` crosses from the node at
// `position` until a node takes it; none when it does not arrive.
std::optional<unsigned> hops_to(const sim::Board& board, int position, uint8_t target, bool request) {
  unsigned hops = 0;
  // A route that visits no processor twice is settled within processor_count() lookups, so running
  // out of steps means a loop and gives none.
  for (int step = 0; step <= board.processor_count(); ++step) {
    const sim::Processor& p = board.processor(position);
    const uint32_t links = request ? p.request_links(target) : p.response_links(target);
    if (links == nb::kRouteSelf) return hops;
    const uint8_t link = nb::route_link(links);
    if (link == nb::kNoRouteLink) return std::nullopt;
    const sim::LinkPeer peer = board.peer(position, link);
    if (peer.kind != sim::LinkPeer::kProcessor) return std::nullopt;
    position = peer.position;
    ++hops;
  }
  return std::nullopt;
}

// Sums over ordered pairs, requests and responses apart: two nodes joined directly give 2 * 2 = 4.
// A route that does not arrive adds nothing, so a low total means little unless the routing check
// found no problems.
unsigned route_hops(const sim::Board& board) {
  std::map<uint8_t, int> position_of;
  for (int position = 0; position < board.processor_count(); ++position) {
    if (board.processor(position).routing_enabled()) position_of[board.processor(position).node_id()] = position;
  }
  unsigned total = 0;
  for (const auto& [from, position] : position_of) {
    for (const auto& [to, unused] : position_of) {
      if (from == to) continue;
      for (const bool request : {true, false}) total += hops_to(board, position, to, request).value_or(0);
    }
  }
  return total;
}

}  // namespace

RouteCheck check_board_routes(const sim::Board& board) {
  RouteCheck check;
  check.checked = true;
  check.problems = board.check_routing().problems;
  check.dependencies = board.check_channel_dependencies();
  check.hops = route_hops(board);
  return check;
}

RouteCheck check_machine_routes(const MachineDescription& description, const std::vector<MatchedNode>& nodes,
                                const std::vector<RouteEntries>& entries) {
  RouteCheck unchecked;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].position < 0) {
      unchecked.problems.push_back("N" + std::to_string(nodes[i].machine) +
                                   " of the machine plays no processor of the board: its routes are not checked");
      return unchecked;
    }
    for (uint8_t t = 0; t < nodes.size(); ++t) {
      // Only targets below the number of nodes must be present. The first gap ends the check,
      // since a partly filled table would show problems that come from the dump and not from the
      // firmware.
      if (!entries[i][t]) {
        unchecked.problems.push_back("N" + std::to_string(nodes[i].machine) + "'s routing entry for N" +
                                     std::to_string(t) + " is not in the dump: the routes are not checked");
        return unchecked;
      }
    }
  }
  sim::Board board;
  build_board(description, board);
  for (size_t i = 0; i < nodes.size(); ++i) {
    sim::RegisterFile& f0 = board.processor(nodes[i].position).f(0);
    for (uint8_t t = 0; t < nb::kRouteTargets; ++t) {
      if (entries[i][t]) f0.poke(nb::routing_entry(t), *entries[i][t]);
    }
    f0.poke_field(nb::kNodeId, nb::kNodeIdField, nodes[i].machine);
    // The field holds the count less one: four nodes are written as 3.
    f0.poke_field(nb::kNodeId, nb::kNodeCount, static_cast<uint32_t>(nodes.size() - 1));
    f0.poke_field(nb::kLinkInitControl, nb::kRoutingTableDisable, 0);
  }
  return check_board_routes(board);
}

std::optional<std::vector<uint8_t>> machine_routes_graph(const sim::Board& board, const std::vector<MatchedNode>& nodes,
                                                         const std::vector<RouteEntries>& entries,
                                                         std::string* why_not) {
  const size_t n = nodes.size();
  std::map<int, uint8_t> module_at;  // position -> module node
  for (const MatchedNode& m : nodes) {
    if (!m.module || m.position < 0) {
      *why_not = "N" + std::to_string(m.machine) + " of the machine plays no processor of the run";
      return std::nullopt;
    }
    module_at[m.position] = *m.module;
  }
  // One byte for the node count, then two bytes for each cell: two nodes take 1 + 2 * 4 = 9.
  std::vector<uint8_t> graph(1 + 2 * n * n, 0);
  graph[0] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const int position = nodes[i].position;
    const nb::RouteLayout& layout = layout_of(board.processor(position));
    // The graph node a link of this processor leads to; none for a link to no processor of the fabric.
    auto far_node = [&](uint8_t link) -> std::optional<uint8_t> {
      const sim::LinkPeer peer = board.peer(position, link);
      if (peer.kind != sim::LinkPeer::kProcessor || module_at.count(peer.position) == 0) return std::nullopt;
      return module_at.at(peer.position);
    };
    // Translates a route field into a graph route: the marker for the node itself, or the module
    // number of the neighbour the link reaches. When it returns none, *why_not already holds the
    // reason.
    auto route_node = [&](uint32_t links, uint8_t target) -> std::optional<uint8_t> {
      if (links == nb::kRouteSelf) return kRoutesSelf;
      const uint8_t link = nb::route_link(links);
      if (link == nb::kNoRouteLink) {
        *why_not = "N" + std::to_string(nodes[i].machine) + "'s route for N" + std::to_string(target) +
                   " names no single link";
        return std::nullopt;
      }
      const std::optional<uint8_t> far = far_node(link);
      if (!far) {
        *why_not = "N" + std::to_string(nodes[i].machine) + "'s route for N" + std::to_string(target) +
                   " leaves on link " + std::to_string(link) + ", which leads to no processor";
      }
      return far;
    };
    const uint8_t a = *nodes[i].module;
    for (size_t j = 0; j < n; ++j) {
      const uint8_t b = *nodes[j].module;
      // Entries are indexed by the target's machine number, while the cell is placed by the module
      // numbers a and b. An entry must be present for each machine node in nodes.
      const uint32_t entry = *entries[i][nodes[j].machine];
      uint8_t mask = 0;
      const uint32_t broadcast = layout.broadcast.get(entry) & ~nb::kRouteSelf;
      for (uint8_t link = 0; link < board.processor(position).link_count(); ++link) {
        // Link L has bit L + 1, so link 1 is tested with bit 2.
        if ((broadcast >> (link + 1) & 1) == 0) continue;
        const std::optional<uint8_t> far = far_node(link);
        if (!far) {
          *why_not = "N" + std::to_string(nodes[i].machine) + " passes the broadcasts of N" +
                     std::to_string(nodes[j].machine) + " on to link " + std::to_string(link) +
                     ", which leads to no processor";
          return std::nullopt;
        }
        // The graph's mask has a bit per node, not per link: a broadcast passed on to node 3 sets
        // 1 << 3 = 0x08, whichever link leads there.
        mask = static_cast<uint8_t>(mask | (1u << *far));
      }
      uint8_t routes = kDiagonalRoutes;
      if (a != b) {
        const std::optional<uint8_t> request = route_node(layout.request.get(entry), nodes[j].machine);
        const std::optional<uint8_t> response = route_node(layout.response.get(entry), nodes[j].machine);
        if (!request || !response) return std::nullopt;
        // Request in the low half, response in the high half: a request by way of node 1 and a
        // response by way of node 2 give 0x21.
        routes = static_cast<uint8_t>(*request | *response << 4);
      }
      // Row a, column b, after the count byte: with n = 2, a = 1 and b = 0 the cell starts at 1 +
      // 2 * 2 = 5. Module numbers must be below n for the cell to lie within the graph.
      const size_t cell = 1 + 2 * (static_cast<size_t>(a) * n + b);
      graph[cell] = mask;
      graph[cell + 1] = routes;
    }
  }
  return graph;
}

}  // namespace fabric_sim
