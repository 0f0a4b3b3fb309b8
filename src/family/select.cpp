// The three built-in operations records and the choice among them by node 0's
// family and model, plus the compatibility test discovery applies to every
// processor it reaches.
#include "family/slots.h"
#include "hw/bits.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

constexpr uint32_t kExtendedFamily10h = 1;
constexpr uint32_t kFirstLateModel = 8;
constexpr uint32_t kLateModelFlag = kFamilyKey10hModel8 & ~kFamilyKey10h;

void fill_common_slots(FamilyOps* r) {
  r->write_route = write_route;
  r->write_node_id = write_node_id;
  r->read_default_link = read_default_link;
  r->enable_routing = enable_routing;
  r->is_coherent_link = is_coherent_link;
  r->read_link_failure = read_link_failure;
  r->read_token = read_token;
  r->write_token = write_token;
  r->limit_node_decode = limit_node_decode;
  r->write_full_route = write_full_route;
  r->is_compatible = is_compatible;
  r->is_unsupported = is_unsupported;
  r->handle_special_link = handle_special_link;
  r->read_southbridge_link = read_southbridge_link;
  r->is_noncoherent_link = is_noncoherent_link;
  r->width_from_code = width_from_code;
  r->width_to_code = width_to_code;
  r->gather_link_caps = gather_link_caps;
  r->program_links = program_links;
}

// Family 10h: eight links and their sublinks; routes in bits 8:0, 17:9, 26:18.
void fill_family_10h(FamilyOps* r) {
  fill_common_slots(r);
  r->max_links = 8;
  r->max_nodes = 8;
  r->write_fabric_totals = write_fabric_totals;
  r->check_node_capacity = check_node_capacity_10h;
  r->stop_link = stop_link_10h;
  r->write_cfg_map = write_cfg_map_10h;
  r->write_traffic_distribution = write_traffic_distribution_10h;
  r->tune_buffers = tune_buffers_10h;
  r->self_request_bits = 0x1;
  r->self_response_bits = 0x200;
  r->broadcast_shift = 18;
}

void build_10h_model8(FamilyOps* r) {
  fill_family_10h(r);
  r->core_count = core_count_10h_model8;
  r->write_fabric_totals = write_fabric_totals_10h_model8;
  r->frequency_mask = frequency_mask_10h_model8;
  r->family_key = kFamilyKey10hModel8;
}

void build_10h(FamilyOps* r) {
  fill_family_10h(r);
  r->core_count = core_count_10h;
  r->frequency_mask = frequency_mask_10h;
  r->family_key = kFamilyKey10h;
}

// Family 0Fh: three links; routes in bits 3:0, 11:8, 19:16.
void build_0fh(FamilyOps* r) {
  fill_common_slots(r);
  r->max_links = 3;
  r->max_nodes = 8;
  r->core_count = core_count_0fh;
  r->write_fabric_totals = write_fabric_totals;
  r->check_node_capacity = check_node_capacity_0fh;
  r->stop_link = stop_link_0fh;
  r->write_cfg_map = write_cfg_map_0fh;
  r->frequency_mask = frequency_mask_0fh;
  r->write_traffic_distribution = write_traffic_distribution_0fh;
  r->tune_buffers = tune_buffers_0fh;
  r->self_request_bits = 0x1;
  r->self_response_bits = 0x100;
  r->broadcast_shift = 16;
  r->family_key = kFamilyKey0Fh;
}

// The selection key: the family key, with a flag for family 10h model 8 and later.
uint32_t read_selection_key(uint8_t node) {
  CfgAddr id = node_reg(node, nb::kCpuIdFamilyModel);
  uint32_t extended_family = read_field(id, nb::kExtendedFamily);
  uint32_t base_family = read_field(id, nb::kBaseFamily);
  uint32_t extended_model = read_field(id, nb::kExtendedModel);
  uint32_t base_model = read_field(id, nb::kBaseModel);
  uint32_t key = base_family << 8 | extended_family;
  if (extended_family == kExtendedFamily10h && extended_model * 16 + base_model >= kFirstLateModel) {
    key |= kLateModelFlag;
  }
  return key;
}

}  // namespace

uint32_t read_family_key(uint8_t node) {
  uint32_t extended_family = read_field(node_reg(node, nb::kCpuIdFamilyModel), nb::kExtendedFamily);
  uint32_t base_family = read_field(node_reg(node, nb::kCpuIdFamilyModel), nb::kBaseFamily);
  return (base_family << 8) | extended_family;
}

bool select_family_ops(uint8_t node, FamilyOps* record) {
  FamilyOps records[3];
  build_10h_model8(&records[0]);
  build_10h(&records[1]);
  build_0fh(&records[2]);

  uint32_t key = read_selection_key(node);
  bool matched = false;
  for (const FamilyOps& candidate : records) {
    if (candidate.family_key == key) {
      copy_bytes(record, &candidate, sizeof(FamilyOps));
      matched = true;
      break;
    }
  }
  // Afterwards both family 10h records carry the same key: models no longer matter.
  record->family_key = read_family_key(node);
  return matched;
}

bool is_compatible(uint8_t node, const FamilyOps* ops) {
  if (read_family_key(node) != ops->family_key) return false;
  return !ops->is_unsupported(node, ops);
}

bool is_unsupported(uint8_t, const FamilyOps*) { return false; }

bool handle_special_link(uint8_t, uint8_t, FabricState*, const FamilyOps*) { return false; }

}  // namespace fabric
