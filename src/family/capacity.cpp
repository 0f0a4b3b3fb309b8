// Node capacity, working cores and link stop: the operations whose register
// fields differ between the families and, for cores, between family 10h models.
#include "family/slots.h"
#include "hw/bits.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

// Nodes a processor can take part in, by its capacity field.
constexpr uint8_t kNodeCapacity10h[8] = {8, 4, 2, 1, 8, 4, 2, 1};
constexpr uint8_t kNodeCapacity0Fh[4] = {1, 2, 8, 8};

bool lower_node_limit(uint8_t capacity, FabricState* state) {
  if (state->node_limit > capacity) state->node_limit = capacity;
  return state->node_limit > state->last_node;
}

// Cores the processor has (field + 1), less those marked disabled among
// mask bits 0 to field; mask bits above the field do not count.
uint8_t working_cores(uint32_t core_field, uint32_t disabled_mask) {
  uint8_t cores = static_cast<uint8_t>(core_field + 1);
  for (uint32_t core = 0; core <= core_field; ++core) {
    if (disabled_mask & bit_or_zero(core)) --cores;
  }
  return cores;
}

CfgAddr capabilities(uint8_t node) { return node_reg(node, nb::kNorthbridgeCapabilities); }

}  // namespace

bool check_node_capacity_10h(uint8_t node, FabricState* state, const FamilyOps*) {
  uint32_t field = read_field(capabilities(node), nb::kNodeCapacity10h);
  return lower_node_limit(kNodeCapacity10h[field & 7], state);
}

bool check_node_capacity_0fh(uint8_t node, FabricState* state, const FamilyOps*) {
  uint32_t field = read_field(capabilities(node), nb::kNodeCapacity0Fh);
  return lower_node_limit(kNodeCapacity0Fh[field & 3], state);
}

// Model 8 and later: bit 15 is bit 2 of the core field, and six cores can be disabled.
uint8_t core_count_10h_model8(uint8_t node, const FamilyOps*) {
  uint32_t word = read_reg(capabilities(node));
  uint32_t field = field_value(word, nb::kCoreCountHigh) << 2 | field_value(word, nb::kCoreCountLow);
  uint32_t disabled = read_field(node_reg(node, nb::kDisabledCores), nb::kDisabledCoreMask6);
  return working_cores(field, disabled);
}

uint8_t core_count_10h(uint8_t node, const FamilyOps*) {
  uint32_t field = read_field(capabilities(node), nb::kCoreCountLow);
  uint32_t disabled = read_field(node_reg(node, nb::kDisabledCores), nb::kDisabledCoreMask4);
  return working_cores(field, disabled);
}

uint8_t core_count_0fh(uint8_t node, const FamilyOps*) {
  return working_cores(read_field(capabilities(node), nb::kCoreCountLow), 0);
}

void stop_link_10h(uint8_t, uint8_t, const FamilyOps*) {}

// End Of Chain and Transmitter Off together; the CRC error flags are written as 0 so they stay.
void stop_link_0fh(uint8_t node, uint8_t link, const FamilyOps*) {
  constexpr uint32_t kEndOfChainAndTransmitterOff = 3;
  write_control_field(link_cap_base(node, link) + ht_link::kLinkControl, ht_link::kEndOfChainTxOff,
                      kEndOfChainAndTransmitterOff);
}

}  // namespace fabric
