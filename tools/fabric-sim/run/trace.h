// Every configuration access of a run, in order, decoded: which node or
// device, function, register (by name), value, read or write.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sim {
class Board;
}

namespace fabric_sim {

struct TraceEntry {
  size_t sequence = 0;  // position among the configuration accesses, from 1
  bool write = false;
  uint32_t address = 0;
  std::string target;  // "node 1", "bus 0x20 dev 01"
  uint8_t function = 0;
  uint16_t reg = 0;
  std::string register_name;  // "routing entry for node 1", "L2 link control", "slave block link 0 control"
  uint32_t value = 0;
  uint32_t before = 0;  // writes: the register's value before the write
};

std::vector<TraceEntry> decode_trace(const sim::Board& board);
void write_trace(std::ostream& out, const std::vector<TraceEntry>& trace);

// Names a northbridge register by function and offset ("routing entry for node 3").
std::string northbridge_register_name(uint8_t function, uint16_t reg);

}  // namespace fabric_sim
