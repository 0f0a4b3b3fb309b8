// A described board's coherent links as discovery meets them, given the
// board's faults: which links it can record, and which are lost to it.
//
// In the model a coherent link carries nothing once its Link Failure bit is
// set at either end. Discovery loses a link when that is so before it probes
// the link: a failure that stays set, or one that rises at the end discovery
// explores first (its own check writes the bit back and raises it, and the
// probe from the far end then finds nothing there). A failure that rises only
// at the end discovery explores second comes too late: the probe from the
// first end has crossed the link and recorded it, and the link dies after,
// with routes over it that no topology list can take back. End Of Chain,
// Transmitter Off and a link type that reads otherwise, at one end, leave the
// link carrying traffic: discovery leaves that end alone, and may still
// record the link from the other.
#pragma once

#include <cstddef>
#include <vector>

#include "fabric-sim/description/description.h"
#include "topology/tolerant_list.h"

namespace fabric_sim {

struct BoardFabric {
  // The links discovery can record, as topology::discover takes them:
  // fabric.links[i] is the description's coherent[kept[i]].
  topology::Fabric fabric;
  std::vector<size_t> kept;
  std::vector<size_t> lost;   // dead before discovery probes them, in the order discovery meets them
  std::vector<size_t> dying;  // recorded by discovery, then dead: a failure rising at the end explored second
  // The processors discovery reaches, by position.
  std::vector<int> reached() const;
};

// Throws std::invalid_argument for a board discovery cannot take (which a
// valid description never is).
BoardFabric board_fabric(const MachineDescription& machine);

}  // namespace fabric_sim
