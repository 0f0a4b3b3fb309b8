// What a topology list costs a platform: the firmware's constant data it
// takes, and the matching work it makes the module do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "topology/tolerant_list.h"

namespace topology {

using GraphList = std::vector<std::vector<uint8_t>>;

// The firmware runs 32-bit: a pointer of the list takes four bytes.
constexpr size_t kFirmwarePointerBytes = 4;

// The list's bytes in the firmware's .rodata as the emitted C lays it out:
// each graph as an array of its 1 + 2 x N x N bytes, then the array of
// pointers to them ended by a null pointer. Byte arrays need no alignment
// under the psABI; the pointer array's own alignment (up to pointer_bytes - 1
// bytes of padding) and the larger alignment some compilers give big arrays
// for speed (GCC without -malign-data=abi) are the compiler's and not counted.
struct RomCost {
  size_t graph_bytes = 0;
  size_t pointer_bytes = 0;
  size_t total() const { return graph_bytes + pointer_bytes; }
};

RomCost rom_cost(const GraphList& list, size_t pointer_bytes = kFirmwarePointerBytes);

// The module's own matching run on a discovered fabric, with `list` as the
// host's topology list: the graph it takes, and the steps of its node-mapping
// search over every graph it tried, counted as the module counts them (one
// visit of a search level; graphs of another node count cost none).
struct MatchingWork {
  std::optional<size_t> graph;  // none: no graph fits and the module keeps node 0 alone
  uint32_t steps = 0;
};

// Throws std::invalid_argument for an empty graph, which would end the list.
MatchingWork matching_work(const DiscoveredFabric& found, const GraphList& list);

// What `graph` tells per K: the list's size and bytes, and the most matching
// work any fabric it serves costs (the whole one and every loss of up to K
// links, each numbered as discovery numbers it).
struct ToleranceCost {
  int tolerate = 0;
  size_t graphs = 0;
  RomCost rom;
  size_t fabrics = 0;        // the fabrics served: the whole one, then every loss
  uint32_t worst_steps = 0;  // the most steps of any of them
  Loss worst_loss;           // the first that takes them; empty: the whole fabric
  uint32_t whole_steps = 0;  // the whole fabric's
};

// Throws std::logic_error should a fabric served take any graph but the one
// the list made for its shape (matching's rules rule that out).
ToleranceCost tolerance_cost(const Fabric& fabric, const TolerantList& list);

}  // namespace topology
