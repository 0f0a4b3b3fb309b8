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
  void(FABRIC_INTERNAL_CALL* write_route)(unsigned node, unsigned target, unsigned link, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_node_id)(unsigned node, unsigned id, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* read_default_link)(unsigned node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* enable_routing)(unsigned node, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* is_coherent_link)(unsigned node, unsigned link, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* read_link_failure)(unsigned node, unsigned link, FabricState* state, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* read_token)(unsigned node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_token)(unsigned node, unsigned token, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* core_count)(unsigned node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_fabric_totals)(unsigned node, unsigned node_count, unsigned core_total,
                                                  const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* limit_node_decode)(unsigned node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_full_route)(unsigned node, unsigned target, unsigned request_link,
                                               unsigned response_link, uint32_t broadcast_links, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* is_compatible)(unsigned node, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* is_unsupported)(unsigned node, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* check_node_capacity)(unsigned node, FabricState* state, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* stop_link)(unsigned node, unsigned link, const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* handle_special_link)(unsigned node, unsigned link, FabricState* state,
                                                  const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* read_southbridge_link)(const FamilyOps* ops);
  bool(FABRIC_INTERNAL_CALL* is_noncoherent_link)(unsigned node, unsigned link, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_cfg_map)(unsigned index, unsigned secondary, unsigned subordinate, unsigned node,
                                            unsigned link, FabricState* state, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* width_from_code)(unsigned code, const FamilyOps* ops);
  uint8_t(FABRIC_INTERNAL_CALL* width_to_code)(unsigned width, const FamilyOps* ops);
  uint16_t(FABRIC_INTERNAL_CALL* frequency_mask)(unsigned node, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* gather_link_caps)(FabricState* state, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* program_links)(FabricState* state, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* write_traffic_distribution)(uint32_t mask0, uint32_t mask1, const FamilyOps* ops);
  void(FABRIC_INTERNAL_CALL* tune_buffers)(unsigned node, FabricState* state, const FamilyOps* ops);
  // Routing-table layout.
  uint32_t self_request_bits;
  uint32_t self_response_bits;
  uint8_t broadcast_shift;
  uint32_t family_key;
};

// Fills *record with the built-in record matching the node's family and model;
// leaves it unfilled but for family_key when none matches. Returns whether one matched.
FABRIC_INTERNAL_CALL bool select_family_ops(unsigned node, FamilyOps* record);

// (base family x 0x100) OR extended family, from F3 0xFC; no model flag.
FABRIC_INTERNAL_CALL uint32_t read_family_key(unsigned node);

}  // namespace fabric
