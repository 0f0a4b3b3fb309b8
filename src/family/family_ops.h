// The per-family operations record. Every processor-specific register access
// of the phases goes through one of these slots; each operation receives the
// record it was called through as its last argument.
#pragma once

#include <stdint.h>

#include "entry/fabric_state.h"

namespace fabric {

constexpr uint32_t kFamilyKey10hModel8 = 0x8F01;  // family 10h, model 8 and later (selection only)
constexpr uint32_t kFamilyKey10h = 0x0F01;
constexpr uint32_t kFamilyKey0Fh = 0x0F00;
constexpr uint8_t kSelfLink = 0xF;  // route argument meaning "the node itself"

struct FamilyOps {
  uint8_t max_links;
  uint8_t max_nodes;
  // Slots 1 to 27, in this order.
  void(FABRIC_INTERNAL_CALL* write_route)(uint8_t node, uint8_t target, uint8_t link, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_node_id)(uint8_t node, uint8_t id, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* read_default_link)(uint8_t node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* enable_routing)(uint8_t node, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* is_coherent_link)(uint8_t node, uint8_t link, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* read_link_failure)(uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* read_token)(uint8_t node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_token)(uint8_t node, uint8_t token, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* core_count)(uint8_t node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_fabric_totals)(uint8_t node, uint8_t node_count, uint8_t core_total,
                                                  const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* limit_node_decode)(uint8_t node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_full_route)(uint8_t node, uint8_t target, uint8_t request_link,
                                               uint8_t response_link, uint32_t broadcast_links, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* is_compatible)(uint8_t node, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* is_unsupported)(uint8_t node, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* check_node_capacity)(uint8_t node, FabricState* state, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* stop_link)(uint8_t node, uint8_t link, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* handle_special_link)(uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* read_southbridge_link)(const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* is_noncoherent_link)(uint8_t node, uint8_t link, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_cfg_map)(uint8_t index, uint8_t secondary, uint8_t subordinate, uint8_t node,
                                            uint8_t link, FabricState* state, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* width_from_code)(uint8_t code, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* width_to_code)(uint8_t width, const FamilyOps* ops);
  uint16_t(FABRIC_INTERNAL_CALL* frequency_mask)(uint8_t node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* gather_link_caps)(FabricState* state, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* program_links)(FabricState* state, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_traffic_distribution)(uint32_t mask0, uint32_t mask1, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* tune_buffers)(uint8_t node, FabricState* state, const FamilyOps* ops);
  // Routing-table layout.
  uint32_t self_request_bits;
  uint32_t self_response_bits;
  uint8_t broadcast_shift;
  uint32_t family_key;
};

// Fills *record with the built-in record matching the node's family and model;
// leaves it unfilled but for family_key when none matches. Returns whether one matched.
FABRIC_INTERNAL_CALL bool select_family_ops(uint8_t node, FamilyOps* record);

// (base family x 0x100) OR extended family, from F3 0xFC; no model flag.
FABRIC_INTERNAL_CALL uint32_t read_family_key(uint8_t node);

}  // namespace fabric
