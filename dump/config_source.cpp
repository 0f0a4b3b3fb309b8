/*
 * Builds bit-field reads on a source's register reads and serves a parsed dump as such a source.
 * The constructor indexes the dump's functions by address, and the lookups then go through that
 * index. The index holds pointers into the dump, not copies, so the dump must outlive the source.
 */
#include "dump/config_source.h"

#include "sim/config_function.h"

namespace dump {

std::optional<uint32_t> ConfigSource::read_bits(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg,
                                                unsigned hi, unsigned lo) const {
  const std::optional<uint32_t> word = read32(bus, device, function, reg);
  if (!word) return std::nullopt;
  return sim::get_field(*word, hi, lo);
}

DumpSource::DumpSource(const ParsedDump& dump) {
  for (const ConfigSpace& space : dump.functions) {
    if (space.address.domain == 0) spaces_[space.address] = &space;
  }
}

const ConfigSpace* DumpSource::find(uint8_t bus, uint8_t device, uint8_t function) const {
  FunctionAddress a;
  a.bus = bus;
  a.device = device;
  a.function = function;
  const auto it = spaces_.find(a);
  return it == spaces_.end() ? nullptr : it->second;
}

std::optional<uint32_t> DumpSource::read32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const {
  const ConfigSpace* space = find(bus, device, function);
  // In a 64-byte space 0x3C is the last register that reads, as 0x3C + 4 = 64.
  if (space == nullptr || reg % 4 != 0 || size_t{reg} + 4 > space->length) return std::nullopt;
  const uint8_t* b = &space->bytes[reg];
  // Configuration space is little-endian: bytes 22 10 00 11 give 0x11001022.
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

std::vector<FunctionAddress> DumpSource::functions() const {
  std::vector<FunctionAddress> out;
  for (const auto& [address, space] : spaces_) out.push_back(address);
  return out;
}

size_t DumpSource::extent(uint8_t bus, uint8_t device, uint8_t function) const {
  const ConfigSpace* space = find(bus, device, function);
  return space == nullptr ? 0 : space->length;
}

}  // namespace dump
