// Node capacity, working cores and link stop: the operations whose register
// fields differ between the families and, for cores, between family 10h models.
// Each has one body; the variants differ only in the fields they name.
#include "family/slots.h"
#include "hw/bits.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

// Nodes a processor can take part in, by its capacity field.
constexpr uint8_t kNodeCapacity10h[8] = {8, 4, 2, 1, 8, 4, 2, 1};
constexpr uint8_t kNodeCapacity0Fh[4] = {1, 2, 8, 8};

// The field is at most as wide as its table is long, so the index stays inside.
bool lower_node_limit(unsigned node, Field capacity_field, const uint8_t* capacities, FabricState* state) {
  uint8_t capacity = capacities[read_node_field(node, nb::kNorthbridgeCapabilities, capacity_field)];
  if (state->node_limit > capacity) state->node_limit = capacity;
  return state->node_limit > state->last_node;
}

// Cores the processor has (field + 1), less those marked disabled among
// mask bits 0 to field; mask bits above the field do not count. Only model 8
// and later have bit 15 as bit 2 of the core field; a mask of no bits
// (family 0Fh) is not read at all.
uint8_t working_cores(unsigned node, bool three_bit_field, Field disabled_field, bool has_mask) {
  uint32_t word = read_node_reg(node, nb::kNorthbridgeCapabilities);
  uint32_t core_field = field_value(word, nb::kCoreCountLow);
  if (three_bit_field) core_field |= field_value(word, nb::kCoreCountHigh) << 2;
  uint32_t disabled_mask = has_mask ? read_node_field(node, nb::kDisabledCores, disabled_field) : 0;
  uint8_t cores = static_cast<uint8_t>(core_field + 1);
  for (uint32_t core = 0; core <= core_field; ++core) {
    if (disabled_mask & bit_or_zero(core)) --cores;
  }
  return cores;
}

}  // namespace

bool check_node_capacity_10h(unsigned node, FabricState* state, const FamilyOps*) {
  return lower_node_limit(node, nb::kNodeCapacity10h, kNodeCapacity10h, state);
}

bool check_node_capacity_0fh(unsigned node, FabricState* state, const FamilyOps*) {
  return lower_node_limit(node, nb::kNodeCapacity0Fh, kNodeCapacity0Fh, state);
}

uint8_t core_count_10h_model8(unsigned node, const FamilyOps*) {
  return working_cores(node, true, nb::kDisabledCoreMask6, true);
}

uint8_t core_count_10h(unsigned node, const FamilyOps*) {
  return working_cores(node, false, nb::kDisabledCoreMask4, true);
}

uint8_t core_count_0fh(unsigned node, const FamilyOps*) {
  return working_cores(node, false, nb::kDisabledCoreMask4, false);
}

void stop_link_10h(unsigned, unsigned, const FamilyOps*) {}

// End Of Chain and Transmitter Off together; the CRC error flags and Link
// Failure are written as 0 so they stay.
void stop_link_0fh(unsigned node, unsigned link, const FamilyOps*) {
  constexpr uint32_t kEndOfChainAndTransmitterOff = 3;
  write_control_field(link_cap_base(node, link) + ht_link::kLinkControl, ht_link::kEndOfChainTxOff,
                      kEndOfChainAndTransmitterOff);
}

}  // namespace fabric
