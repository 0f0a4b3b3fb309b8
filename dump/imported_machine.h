// A machine as read from its configuration space: the hardware as it was at
// reset, in the terms of a machine description (processors in node order,
// coherent links between their links, IO chains in chain order). What the
// firmware chose (node numbers aside, which give the order) is left out; a
// value the source does not show is empty, and the description's default
// stands for it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dump/config_dump.h"
#include "sim/processor.h"

namespace dump {

enum class LinkKind { kUnconnected, kCoherent, kNoncoherent };

struct ImportedProcessorLink {
  uint8_t link = 0;
  LinkKind kind = LinkKind::kUnconnected;
  // The function's capability list holds no block for this link: no
  // register of it is read.
  bool no_capability_block = false;
  // The dump holds the block's registers (a dump cut short may not).
  bool shown = true;
  std::optional<uint8_t> max_width_in;  // bits
  std::optional<uint8_t> max_width_out;
  std::optional<uint16_t> frequencies;  // the frequency capability, bit n for code n, as the link reports it
  // An unconnected link that reads as real parts read at reset: width code 7
  // (not connected) in its width fields, Link Failure set.
  bool not_connected_at_reset = false;
};

struct ImportedProcessor {
  uint8_t node = 0;  // device 0x18 + node
  sim::Family family = sim::Family::k10h;
  std::optional<uint8_t> model;  // extended model x 16 + base model
  std::optional<uint8_t> stepping;
  std::optional<uint8_t> cores;
  std::optional<uint8_t> disabled_cores;  // family 10h
  std::optional<uint8_t> capacity;        // nodes
  std::optional<uint8_t> southbridge_link;
  // Family 10h northbridge clock.
  std::optional<uint8_t> clock;
  std::optional<bool> divide;
  std::optional<bool> from_fuse;
  std::optional<uint8_t> fuse_clock;
  std::optional<uint8_t> fuse_addend;
  std::optional<bool> addend_disabled;
  std::vector<ImportedProcessorLink> links;  // every link of the family, in link order
};

// Between link_a of the processor of node node_a and link_b of node_b.
struct ImportedCoherentLink {
  uint8_t node_a = 0;
  uint8_t link_a = 0;
  uint8_t node_b = 0;
  uint8_t link_b = 0;
  bool operator==(const ImportedCoherentLink& o) const {
    return node_a == o.node_a && link_a == o.link_a && node_b == o.node_b && link_b == o.link_b;
  }
};

struct ImportedIoLink {
  std::optional<uint8_t> max_width_in;  // bits
  std::optional<uint8_t> max_width_out;
  std::optional<uint16_t> frequencies;
};

struct ImportedDevice {
  FunctionAddress at;   // the function holding the slave/primary block, as found
  uint8_t unit_id = 0;  // Base UnitID as the firmware left it: not part of the board
  uint32_t id = 0;      // identification word of that function
  uint8_t unit_count = 1;
  uint8_t master_host_link = 0;
  ImportedIoLink links[2];
  bool retry_mode = false;
  bool gen3 = false;
  bool leading_block = false;                  // a block that is not HyperTransport stands before the slave/primary one
  std::vector<std::string> leading_ht_blocks;  // HyperTransport blocks of other types before it, in list order
  unsigned buses_behind = 0;                   // buses the device's bridges take, as enumeration sized them
};

struct ImportedChain {
  uint8_t node = 0;
  uint8_t link = 0;
  uint8_t bus = 0;                      // the link's secondary bus, where the devices answer
  std::vector<ImportedDevice> devices;  // nearest first
};

struct ImportedMachine {
  sim::Family family = sim::Family::k10h;
  std::vector<ImportedProcessor> processors;  // in node order; position i is processors[i]
  std::vector<ImportedCoherentLink> coherent;
  std::vector<ImportedChain> chains;
  // What the reading noticed or had to decide: parts not shown, choices
  // between readings the registers allow, registers that contradict.
  std::vector<std::string> notes;

  // Position of a node's processor, or -1.
  int position_of(uint8_t node) const;
};

// A source that holds no machine of these families.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dump
