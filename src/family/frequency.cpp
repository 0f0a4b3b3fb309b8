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
constexpr uint8_t kModel8LastRegularClock = 11;
constexpr uint8_t kLastRegularClock = 26;

// For the regular clocks: every code whose frequency the clock can follow.
uint16_t codes_up_to_clock(unsigned clock) { return static_cast<uint16_t>(bit_or_zero(clock / 2u + 2) - 1); }

bool divide_indicated(unsigned node) {
  bool divide = false;
  for (uint8_t i = 0; i < nb::kNbDivideRegisters; ++i) {
    NbReg reg = nb_reg_at(nb::kNbDivideControl, static_cast<uint16_t>(4 * i));
    if (read_node_field(node, reg, nb::kNbDivideIndicator)) divide = true;
  }
  return divide;
}

// One node's clock value; a set divide indicator halves it only when it comes from 0xD4.
uint8_t node_clock(unsigned node, bool divide) {
  if (read_node_field(node, nb::kNbClockSource, nb::kNbClockFromFuse) == 0) {
    uint32_t value = read_node_field(node, nb::kClockPowerTimingControl, nb::kNbClockValue);
    return static_cast<uint8_t>(divide ? value >> 1 : value);
  }
  bool addend_disabled = read_node_field(node, nb::kPowerControlMisc, nb::kNbClockAddendDisable) != 0;
  uint32_t word = read_node_reg(node, nb::kNbClockSource);
  uint32_t value = field_value(word, nb::kNbClockFuseValue);
  if (!addend_disabled) value += field_value(word, nb::kNbClockFuseAddend);
  return static_cast<uint8_t>(value);
}

// Both family 10h tables: codes up to the clock from 6 up to the last clock
// that rule holds for, more generous above it. Model 8 and later stop the
// rule at 11 and allow up to 2400 MHz at 12; a clock of 12 is always within
// the rule of the earlier models, which stops at 26.
uint16_t mask_for_clock(unsigned last_regular_clock) {
  constexpr uint8_t kModel8First2400MHzClock = 12;
  uint8_t clock = slowest_nb_clock();
  if (clock > last_regular_clock) return clock == kModel8First2400MHzClock ? kUpTo2400MHz : kAllCodes;
  if (clock >= 6) return codes_up_to_clock(clock);
  if (clock == 4) return kUpTo400MHz;
  return kOnly200MHz;
}

}  // namespace

uint8_t read_node_count() { return static_cast<uint8_t>(read_node_field(0, nb::kNodeId, nb::kNodeCount) + 1); }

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

uint16_t frequency_mask_10h_model8(unsigned, const FamilyOps*) { return mask_for_clock(kModel8LastRegularClock); }

uint16_t frequency_mask_10h(unsigned, const FamilyOps*) { return mask_for_clock(kLastRegularClock); }

uint16_t frequency_mask_0fh(unsigned, const FamilyOps*) { return kUpTo1000MHz; }

}  // namespace fabric
