// The model's machine as a configuration-space source: what lspci or the
// kernel would read on it after a run, found without any access of the
// module's kind (nothing is logged, no request travels, no fault is kept).
#pragma once

#include "dump/config_source.h"
#include "sim/board.h"

namespace dump {

// Northbridge n answers at bus 0 device 0x18 + n: the boot processor for node
// 0, else the processor whose node ID register holds n (a processor the run
// never numbered is not shown). An IO device answers at its Base UnitID on
// the bus of its chain, the way the boot processor's configuration map and
// the host link's secondary bus send a request there; the nearest device of
// the chain that claims the number takes it. Registers a function does not
// declare read 0, as reserved registers do; a function shows 4096 bytes when
// it has registers at 0x100 or above, else 256.
class BoardSource final : public ConfigSource {
 public:
  explicit BoardSource(const sim::Board& board) : board_(board) {}
  std::optional<uint32_t> read32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const override;
  std::vector<FunctionAddress> functions() const override;
  size_t extent(uint8_t bus, uint8_t device, uint8_t function) const override;

 private:
  const sim::RegisterFile* find(uint8_t bus, uint8_t device, uint8_t function) const;
  const sim::Processor* northbridge(uint8_t node) const;
  const sim::IoDevice* io_device(uint8_t bus, uint8_t device) const;

  const sim::Board& board_;
};

}  // namespace dump
