// The built-in operations records and the choice among them by node 0's
// family and model (three records' worth: family 10h model 8 and later, models
// 0 to 7, family 0Fh), plus the compatibility test discovery applies to every
// processor it reaches.
#include "family/slots.h"
#include "hw/bits.h"
#include "hw/northbridge_regs.h"

namespace fabric {

uint32_t read_family_key(unsigned node) {
  uint32_t extended_family = read_node_field(node, nb::kCpuIdFamilyModel, nb::kExtendedFamily);
  uint32_t base_family = read_node_field(node, nb::kCpuIdFamilyModel, nb::kBaseFamily);
  return (base_family << 8) | extended_family;
}

namespace {

constexpr uint32_t kExtendedFamily10h = 1;
constexpr uint32_t kFirstLateModel = 8;
constexpr uint32_t kLateModelFlag = kFamilyKey10hModel8 & ~kFamilyKey10h;
constexpr uint32_t kKeyExtendedFamily = 0xFF;  // the family key's low byte

// The built-in records in read-only memory, one per family; selection copies
// the matching one, and for family 10h models 0 to 7 changes three slots of
// it (make_early_10h).
constexpr FamilyOps kBuiltInRecords[] = {
    // Family 10h, model 8 and later: eight links and their sublinks; routes in
    // bits 8:0, 17:9, 26:18; the core total split over two registers.
    {8,
     8,
     write_route,
     write_node_id,
     read_default_link,
     enable_routing,
     is_coherent_link,
     read_link_failure,
     read_token,
     write_token,
     core_count_10h_model8,
     write_fabric_totals_10h_model8,
     limit_node_decode,
     write_full_route,
     is_compatible,
     is_unsupported,
     check_node_capacity_10h,
     stop_link_10h,
     handle_special_link,
     read_southbridge_link,
     is_noncoherent_link,
     write_cfg_map_10h,
     width_from_code,
     width_to_code,
     frequency_mask_10h_model8,
     gather_link_caps,
     program_links,
     write_traffic_distribution_10h,
     tune_buffers_10h,
     0x1,
     0x200,
     18,
     kFamilyKey10h},
    // Family 0Fh: three links; routes in bits 3:0, 11:8, 19:16.
    {3,
     8,
     write_route,
     write_node_id,
     read_default_link,
     enable_routing,
     is_coherent_link,
     read_link_failure,
     read_token,
     write_token,
     core_count_0fh,
     write_fabric_totals,
     limit_node_decode,
     write_full_route,
     is_compatible,
     is_unsupported,
     check_node_capacity_0fh,
     stop_link_0fh,
     handle_special_link,
     read_southbridge_link,
     is_noncoherent_link,
     write_cfg_map_0fh,
     width_from_code,
     width_to_code,
     frequency_mask_0fh,
     gather_link_caps,
     program_links,
     write_traffic_distribution_0fh,
     tune_buffers_0fh,
     0x1,
     0x100,
     16,
     kFamilyKey0Fh},
};

// The selection key: the family key, with a flag for family 10h model 8 and later.
uint32_t read_selection_key(unsigned node) {
  uint32_t key = read_family_key(node);
  uint32_t extended_family = key & kKeyExtendedFamily;
  uint32_t extended_model = read_node_field(node, nb::kCpuIdFamilyModel, nb::kExtendedModel);
  uint32_t base_model = read_node_field(node, nb::kCpuIdFamilyModel, nb::kBaseModel);
  if (extended_family == kExtendedFamily10h && extended_model * 16 + base_model >= kFirstLateModel) {
    key |= kLateModelFlag;
  }
  return key;
}

// Family 10h, models 0 to 7: the model-8 record with their own core count,
// core total and link frequencies.
void make_early_10h(FamilyOps* record) {
  record->core_count = core_count_10h;
  record->write_fabric_totals = write_fabric_totals;
  record->frequency_mask = frequency_mask_10h;
}

}  // namespace

bool select_family_ops(unsigned node, FamilyOps* record) {
  uint32_t key = read_selection_key(node);
  bool matched = false;
  for (const FamilyOps& candidate : kBuiltInRecords) {
    if (candidate.family_key == (key & ~kLateModelFlag)) {
      copy_bytes(record, &candidate, sizeof(FamilyOps));
      if (key == kFamilyKey10h) make_early_10h(record);
      matched = true;
      break;
    }
  }
  // The record keeps the family key without the model, read again: every
  // family 10h model, early or late, is compatible with the record.
  record->family_key = read_family_key(node);
  return matched;
}

bool is_compatible(unsigned node, const FamilyOps* ops) {
  if (read_family_key(node) != ops->family_key) return false;
  return !ops->is_unsupported(node, ops);
}

bool is_unsupported(unsigned, const FamilyOps*) { return false; }

bool handle_special_link(unsigned, unsigned, FabricState*, const FamilyOps*) { return false; }

}  // namespace fabric
