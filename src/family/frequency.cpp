// The frequencies processor links may run at: no faster than the slowest
// northbridge of the fabric can follow. Family 0Fh has a fixed limit.
#include "family/slots.h"
#include "hw/bits.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

constexpr uint16_t kOnly200MHz = 0x0001;
constexpr uint16_t kUpTo400MHz = 0x0007;  // clock 4: codes 0 to 2
constexpr uint16_t kUpTo1000MHz = 0x007F;
constexpr uint16_t kUpTo2400MHz = 0x3FFF;
constexpr uint16_t kAllCodes = 0x7FFF;  // code 15 is never allowed

// For the regular clocks: every code whose frequency the clock can follow.
uint16_t codes_up_to_clock(uint8_t clock) { return static_cast<uint16_t>(bit_or_zero(clock / 2u + 2) - 1); }

bool divide_indicated(uint8_t node) {
  bool divide = false;
  for (uint8_t i = 0; i < nb::kNbDivideRegisters; ++i) {
    NbReg reg = nb_reg_at(nb::kNbDivideControl, static_cast<uint16_t>(4 * i));
    if (read_field(node_reg(node, reg), nb::kNbDivideIndicator)) divide = true;
  }
  return divide;
}

// One node's clock value; a set divide indicator halves it only when it comes from 0xD4.
uint8_t node_clock(uint8_t node, bool divide) {
  CfgAddr source = node_reg(node, nb::kNbClockSource);
  if (field_value(read_reg(source), nb::kNbClockFromFuse) == 0) {
    uint32_t value = read_field(node_reg(node, nb::kClockPowerTimingControl), nb::kNbClockValue);
    return static_cast<uint8_t>(divide ? value >> 1 : value);
  }
  bool addend_disabled = read_field(node_reg(node, nb::kPowerControlMisc), nb::kNbClockAddendDisable) != 0;
  uint32_t word = read_reg(source);
  uint32_t value = field_value(word, nb::kNbClockFuseValue);
  if (!addend_disabled) value += field_value(word, nb::kNbClockFuseAddend);
  return static_cast<uint8_t>(value);
}

}  // namespace

uint8_t read_node_count() { return static_cast<uint8_t>(read_field(node_reg(0, nb::kNodeId), nb::kNodeCount) + 1); }

uint8_t slowest_nb_clock() {
  uint8_t count = read_node_count();
  uint8_t lowest = 0;
  bool divide = false;
  for (uint8_t node = 0; node < count; ++node) {
    divide = divide_indicated(node);
    uint8_t clock = node_clock(node, divide);
    if (node == 0 || clock < lowest) lowest = clock;
  }
  // The last node's divide indicator decides the form of the result.
  return static_cast<uint8_t>(divide ? lowest + 4 : lowest * 2 + 8);
}

uint16_t frequency_mask_10h_model8(uint8_t, const FamilyOps*) {
  uint8_t clock = slowest_nb_clock();
  if (clock == 12) return kUpTo2400MHz;
  if (clock > 12) return kAllCodes;
  if (clock >= 6) return codes_up_to_clock(clock);
  if (clock == 4) return kUpTo400MHz;
  return kOnly200MHz;
}

uint16_t frequency_mask_10h(uint8_t, const FamilyOps*) {
  uint8_t clock = slowest_nb_clock();
  if (clock >= 6 && clock <= 26) return codes_up_to_clock(clock);
  if (clock > 26) return kAllCodes;
  if (clock == 4) return kUpTo400MHz;
  return kOnly200MHz;
}

uint16_t frequency_mask_0fh(uint8_t, const FamilyOps*) { return kUpTo1000MHz; }

}  // namespace fabric
