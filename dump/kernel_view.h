// What Linux derives from the fabric's registers at boot on these families,
// read from any configuration-space source (a real machine's dump, or the
// model's machine after a run): the node count, the northbridges' order, the
// PCI root buses of node 0's configuration maps and the southbridge's node
// and link. A machine whose registers the kernel misreads is broken whatever
// else they say; every rule that fails is listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dump/config_source.h"

namespace dump {

struct RootBusRange {
  uint8_t first = 0;
  uint8_t last = 0;
  uint8_t node = 0;
  uint8_t link = 0;  // as the kernel reads it: bits 9:8 of the map entry
};

struct KernelView {
  unsigned node_count = 0;    // as the kernel counts them
  unsigned northbridges = 0;  // northbridge functions 0 on bus 0
  std::vector<RootBusRange> root_buses;
  uint8_t southbridge_node = 0;       // node 0's function 0 register 0x60 bits 10:8
  uint8_t southbridge_link = 0;       // node 0's function 0 register 0x64 bits 9:8
  std::vector<std::string> lines;     // what the kernel prints: "bus: [bus 00-03] on node 0 link 0"
  std::vector<std::string> failures;  // each rule the registers break
  bool ok() const { return failures.empty(); }
};

KernelView kernel_view(const ConfigSource& source);

}  // namespace dump
