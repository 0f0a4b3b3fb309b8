// A function's capability list as a source shows it: the blocks in list
// order, each with its offset and 32-bit header. The walk follows the rules a
// device's list obeys (a pointer of 0 ends it; one inside the standard header,
// not on a 32-bit boundary, or to a block already seen ends it too) and stops
// where the source shows no more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dump/config_source.h"

namespace dump {

struct CapabilityBlock {
  uint16_t offset = 0;
  uint32_t header = 0;
  bool is_hypertransport() const;
  // 000b in bits 31:29 of a HyperTransport block.
  bool is_slave_primary() const;
  bool is_host_secondary() const;
};

// Empty when the function has no capability list (status bit 20 clear) or
// the source does not show its header.
std::vector<CapabilityBlock> capability_list(const ConfigSource& source, uint8_t bus, uint8_t device, uint8_t function);

// Whether the source shows the function's capability list at all: its
// status register with bit 20 set.
bool has_capability_list(const ConfigSource& source, uint8_t bus, uint8_t device, uint8_t function);

// The name of a HyperTransport block's type, as the description names it
// ("interrupt-discovery", "msi-mapping", ...).
std::string hypertransport_block_name(uint32_t header);

}  // namespace dump
