#include "family/family_ops.h"
#include "hw/northbridge_regs.h"

namespace fabric {

uint32_t read_family_key(uint8_t node) {
  uint32_t extended_family = read_field(node_reg(node, nb::kCpuIdFamilyModel), nb::kExtendedFamily);
  uint32_t base_family = read_field(node_reg(node, nb::kCpuIdFamilyModel), nb::kBaseFamily);
  return (base_family << 8) | extended_family;
}

// Placeholder until the family records land: no record matches.
bool select_family_ops(uint8_t node, FamilyOps* record) {
  record->family_key = read_family_key(node);
  return false;
}

}  // namespace fabric
