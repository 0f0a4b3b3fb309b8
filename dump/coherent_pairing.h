// Which link of which processor joins which link of which other: the
// registers show only each end (a link type register says "coherent"), so the
// pairing is read from the routing tables. Every pairing of the coherent ends
// is a hypothesis; under it the tables' requests, responses and broadcasts
// travel hop by hop, and the pairing taken is the one under which they all
// arrive, each broadcast once, in the fewest hops. Branch and bound keeps the
// search small: a pairing whose determined routes already fail or already
// take more hops than the best found is not followed further.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dump/imported_machine.h"

namespace dump {

// One routing table entry as link masks: bit 0 the node itself, bit 1 + L link L.
struct RouteMasks {
  uint32_t request = 0;
  uint32_t response = 0;
  uint32_t broadcast = 0;
};

struct NodeRoutes {
  uint8_t node = 0;
  // Entry for each target node 0 to 7; empty where the source does not show it.
  std::array<std::optional<RouteMasks>, 8> entries{};
  std::vector<uint8_t> coherent_links;  // the links whose type register says coherent
};

struct Pairing {
  std::vector<ImportedCoherentLink> links;  // node_a < node_b, or the same node order with link_a < link_b
  std::vector<std::string> notes;           // ambiguities, ends left unpaired, routes that do not arrive
};

Pairing pair_coherent_links(const std::vector<NodeRoutes>& nodes);

}  // namespace dump
