// Routing tables judged as the module's are: the routing check (every
// request and response arrives, each broadcast once, no loops) and the
// channel dependencies, on the board's physical links. The machine's own
// tables are laid on a fresh board built from the same description, each
// processor holding the node number and routes the machine's firmware gave
// the processor it plays; what the check finds there is about that firmware.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fabric-sim/compare/compare.h"
#include "fabric-sim/description/description.h"
#include "sim/board.h"

namespace fabric_sim {

// A node's routing entries for targets 0 to 7, as a source shows them.
using RouteEntries = std::array<std::optional<uint32_t>, 8>;

// The checks on the routes a board holds (the run's).
RouteCheck check_board_routes(const sim::Board& board);

// The checks on the machine's tables: entries[i] belongs to the machine's
// node nodes[i].machine, laid on the processor at nodes[i].position.
RouteCheck check_machine_routes(const MachineDescription& description, const std::vector<MatchedNode>& nodes,
                                const std::vector<RouteEntries>& entries);

// The machine's tables as a host topology graph in the module's node
// numbers, so that matching programs them as they are; the reason in
// *why_not when they cannot be one (a node of the machine unmatched, a route
// over no processor link).
std::optional<std::vector<uint8_t>> machine_routes_graph(const sim::Board& board, const std::vector<MatchedNode>& nodes,
                                                         const std::vector<RouteEntries>& entries,
                                                         std::string* why_not);

}  // namespace fabric_sim
