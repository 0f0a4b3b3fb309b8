// Configuration address maps: the chain's host link learns its secondary bus
// (family 0Fh also its subordinate bus), and every node gets the same map entry.
#include "family/slots.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

uint32_t config_map_value(unsigned secondary, unsigned subordinate, unsigned node, unsigned link) {
  return field_bits(nb::kConfigMapBusLimit, subordinate) | field_bits(nb::kConfigMapBusBase, secondary) |
         field_bits(nb::kConfigMapLink, link) | field_bits(nb::kConfigMapNode, node) |
         field_bits(nb::kConfigMapEnables, nb::kConfigMapEnabled);
}

void write_map_on_every_node(unsigned index, uint32_t value, const FabricState* state) {
  for (uint8_t n = 0; n <= state->last_node && n < kMaxNodes; ++n) {
    write_node_reg(n, nb::config_map(index), value);
  }
}

// One body for both forms; kept whole so that each form is a single jump to it.
__attribute__((noinline)) void write_cfg_map(unsigned index, unsigned secondary, unsigned subordinate, unsigned node,
                                             unsigned link, const FabricState* state, bool subordinate_to_link) {
  // A fifth entry would land on the registers after the map.
  if (index >= nb::kConfigMapEntries) return;
  CfgAddr bus_numbers = link_cap_base(node, link) + ht_link::kBusNumbers;
  write_field(bus_numbers, ht_link::kSecondaryBus, secondary);
  if (subordinate_to_link) write_field(bus_numbers, ht_link::kSubordinateBus, subordinate);
  write_map_on_every_node(index, config_map_value(secondary, subordinate, node, link), state);
}

}  // namespace

void write_cfg_map_10h(unsigned index, unsigned secondary, unsigned subordinate, unsigned node, unsigned link,
                       FabricState* state, const FamilyOps*) {
  write_cfg_map(index, secondary, subordinate, node, link, state, false);
}

// Family 0Fh links also bound their bus range by the subordinate bus.
void write_cfg_map_0fh(unsigned index, unsigned secondary, unsigned subordinate, unsigned node, unsigned link,
                       FabricState* state, const FamilyOps*) {
  write_cfg_map(index, secondary, subordinate, node, link, state, true);
}

}  // namespace fabric
