// Configuration space to read from, whatever holds it: a parsed dump of a
// real machine, or the model's machine after a run. The decoder, the kernel's
// view and the lspci writer read only through this, so that the model's
// result is read exactly as a real machine's dump is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "dump/config_dump.h"

namespace dump {

class ConfigSource {
 public:
  virtual ~ConfigSource() = default;
  // The 32-bit register at reg (a multiple of 4), or nothing where the source
  // does not show it: no such function, or a register past what it holds.
  virtual std::optional<uint32_t> read32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const = 0;
  // The functions it shows, in bus, device and function order (domain 0).
  virtual std::vector<FunctionAddress> functions() const = 0;
  // Bytes of the function's space it shows from register 0: 0 for an absent
  // function, else 64, 256 or 4096 (or what a cut dump holds).
  virtual size_t extent(uint8_t bus, uint8_t device, uint8_t function) const = 0;

  // Bits hi:lo of a register, or nothing where the register is not shown.
  std::optional<uint32_t> read_bits(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, unsigned hi,
                                    unsigned lo) const;
  bool present(uint8_t bus, uint8_t device, uint8_t function) const { return extent(bus, device, function) > 0; }
};

// A parsed dump's functions of domain 0.
class DumpSource final : public ConfigSource {
 public:
  explicit DumpSource(const ParsedDump& dump);
  std::optional<uint32_t> read32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const override;
  std::vector<FunctionAddress> functions() const override;
  size_t extent(uint8_t bus, uint8_t device, uint8_t function) const override;

 private:
  const ConfigSpace* find(uint8_t bus, uint8_t device, uint8_t function) const;
  std::map<FunctionAddress, const ConfigSpace*> spaces_;
};

}  // namespace dump
