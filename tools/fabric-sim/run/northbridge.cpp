#include "fabric-sim/run/northbridge.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

namespace nb = sim::nb_regs;

// Family 0Fh links run at most 1000 MHz (codes 0 to 6), whatever the clock.
constexpr uint16_t kFamily0FhFrequencies = 0x007F;
constexpr uint16_t kAllFrequencies = 0x7FFF;  // codes 0 to 14

uint32_t peek(const sim::Processor& p, uint8_t function, uint16_t reg) {
  const sim::RegisterFile& f = p.f(function);
  return f.declared(reg) ? f.peek(reg) : 0;
}

bool divided(const sim::Processor& p) {
  for (uint8_t i = 0; i < nb::kNbDivideRegisters; ++i) {
    const auto reg = static_cast<uint16_t>(nb::kNbDivideControl + 4 * i);
    if (nb::kNbDivideIndicator.get(peek(p, 4, reg)) != 0) return true;
  }
  return false;
}

// One node's clock value, in units of 100 MHz: from function 3 register 0xD4
// (halved when the clock is divided), or from register 0x1FC, with its
// addend unless register 0xA0 turns the addend off.
uint8_t clock_value(const sim::Processor& p, bool divide) {
  const uint32_t source = peek(p, 3, nb::kNbClockSource);
  if (nb::kNbClockFromFuse.get(source) == 0) {
    const auto value = static_cast<uint8_t>(nb::kNbClockValue.get(peek(p, 3, nb::kClockPowerTiming)));
    return divide ? static_cast<uint8_t>(value >> 1) : value;
  }
  const auto fuse = static_cast<uint8_t>(nb::kNbClockFuseValue.get(source));
  if (nb::kNbClockAddendDisable.get(peek(p, 3, nb::kPowerControlMisc)) != 0) return fuse;
  return static_cast<uint8_t>(fuse + nb::kNbClockFuseAddend.get(source));
}

// The slowest clock over the nodes the boot processor counts; the last
// node's divide indicator picks the form of the result.
uint8_t slowest_clock(const sim::Board& board) {
  const sim::Processor& boot = board.processor(board.boot_position());
  const unsigned nodes = nb::kNodeCount.get(peek(boot, 0, nb::kNodeId)) + 1;
  uint8_t lowest = 0xFF;
  bool last_divided = false;
  for (unsigned node = 0; node < nodes; ++node) {
    const int position = board.position_of_node(static_cast<uint8_t>(node));
    if (position < 0) continue;
    const sim::Processor& p = board.processor(position);
    last_divided = divided(p);
    lowest = std::min(lowest, clock_value(p, last_divided));
  }
  return last_divided ? static_cast<uint8_t>(lowest + 4) : static_cast<uint8_t>(lowest * 2 + 8);
}

uint16_t codes_up_to_clock(uint8_t clock) { return static_cast<uint16_t>((1u << (clock / 2 + 2)) - 1); }

// Models 0 to 7: every code up to the clock from 6 to 26.
uint16_t family10h_frequencies(uint8_t clock) {
  if (clock >= 6 && clock <= 26) return codes_up_to_clock(clock);
  if (clock > 26) return kAllFrequencies;
  return clock == 4 ? 0x0007 : 0x0001;
}

// Models 8 and later: as the others up to 11, more generous from 12 up.
uint16_t family10h_model8_frequencies(uint8_t clock) {
  if (clock == 12) return 0x3FFF;
  if (clock > 12) return kAllFrequencies;
  if (clock >= 6) return codes_up_to_clock(clock);
  return clock == 4 ? 0x0007 : 0x0001;
}

}  // namespace

uint16_t northbridge_frequencies(const sim::Board& board) {
  if (board.processor_count() == 0) return kAllFrequencies;
  const sim::ProcessorSpec& boot = board.processor(board.boot_position()).params();
  if (boot.family == sim::Family::k0Fh) return kFamily0FhFrequencies;
  const uint8_t clock = slowest_clock(board);
  return boot.model >= 8 ? family10h_model8_frequencies(clock) : family10h_frequencies(clock);
}

}  // namespace fabric_sim
