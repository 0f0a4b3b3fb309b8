// The working record of one run and its port table.
#pragma once

#include <stdint.h>

#include "fabric/fabric_init.h"
#include "hw/config_space.h"

namespace fabric {

struct FamilyOps;

constexpr uint8_t kPortProcessor = 0;
constexpr uint8_t kPortIo = 1;
constexpr uint8_t kMaxPairs = 64;
constexpr uint8_t kNoLink = 0xCC;  // "no recorded link joins these nodes"; also the regang fill byte
// sel_freq of a pair whose ends share no frequency: link programming leaves the
// frequency register and the fast-link enables as they are.
constexpr uint8_t kKeepFrequency = 0xFF;
// partner_code of a processor end whose other sublink is paired, or does not
// run; otherwise it holds the frequency code that unpaired sublink runs at.
constexpr uint8_t kNoUnpairedPartner = 0xFF;
// partner_code of a processor pair's end whose other sublink is a running
// chain's: held to the code selected for that chain.
constexpr uint8_t kChainPartner = 0xFE;
// partner_code of a processor end whose other sublink is a chain's, paired
// but stopped (End Of Chain or Transmitter Off): it holds nothing beside it.
constexpr uint8_t kStoppedChain = 0xFD;

// One end of a HyperTransport link.
// Packed without padding: 19 bytes instead of 24 (the address and the
// frequency words would otherwise be padded to their alignment), since the
// table of 128 is the largest object on the firmware's stack. x86 reads the
// unaligned fields as they are; code that needs a reference to one (a test's
// comparison, say) takes a copy.
#pragma pack(push, 1)
struct PortEntry {
  uint8_t kind;       // kPortProcessor or kPortIo
  uint8_t link;       // processor: link 0 to 7; IO: the device's link 0 or 1
  uint8_t node;       // processor: its node; IO: node of the chain's host processor
  uint8_t host_link;  // IO: the host processor's link to the chain
  union {
    uint8_t host_depth;    // IO: position in the chain, 0 nearest the processor
    uint8_t partner_code;  // processor, in the sublink fix-up: see kNoUnpairedPartner
  };
  CfgAddr cfg_addr;  // the HyperTransport capability block of this end
  uint8_t regang;
  uint8_t sel_width_in;
  uint8_t sel_width_out;
  uint8_t sel_freq;
  // The end's frequency capability as gathered; selection narrows both ends'
  // to the codes the pair may run at (both ends' and the host's limits, and
  // slow ones only once processor frequencies are limited). The sublink
  // holds narrow freq_common, and a hold no longer needed gives back one of these.
  uint16_t freq_cap;
  uint8_t width_in_cap;
  uint8_t width_out_cap;
  uint16_t freq_common;
};
#pragma pack(pop)
static_assert(sizeof(PortEntry) == 19, "port entry layout");

// The fields the phases touch most lie within 128 bytes of the record's
// start, where an i386 instruction reaches them with a one-byte offset: the
// scalars, the per-node arrays and the port table's first bytes; the two
// adjacency matrices follow the table.
struct FabricState {
  const PlatformConfig* config;
  const FamilyOps* ops;
  uint8_t last_node;
  uint8_t link_count;  // pairs in use: pair k is ports[2k] (near) and ports[2k + 1] (far)
  uint8_t node_limit;
  uint8_t next_bus;
  uint8_t cfg_maps_used;
  uint8_t fabric_degree[kMaxNodes];
  uint8_t graph_degree[kMaxNodes];
  uint8_t perm[kMaxNodes];
  uint8_t reverse_perm[kMaxNodes];
  PortEntry ports[2 * kMaxPairs];
  uint8_t fabric_adjacency[kMaxNodes][kMaxNodes];
  uint8_t graph_adjacency[kMaxNodes][kMaxNodes];
};

// The far end is named from the near end's address, so that code using both
// ends of a pair computes the pair's place in the table once.
inline PortEntry& near_end(FabricState* state, unsigned pair) { return state->ports[2 * pair]; }
inline PortEntry& far_end(FabricState* state, unsigned pair) { return (&near_end(state, pair))[1]; }

// A link between two processors, as opposed to one into an IO chain.
inline bool is_processor_pair(FabricState* state, unsigned pair) {
  return near_end(state, pair).kind == kPortProcessor && far_end(state, pair).kind == kPortProcessor;
}

}  // namespace fabric
