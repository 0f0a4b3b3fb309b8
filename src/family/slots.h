// The slot implementations the three built-in records are made of, and the
// small helpers the family files share. Only select.cpp and the family
// files include this; other subsystems call the operations through the record.
#pragma once

#include <stdint.h>

#include "family/shared_ops.h"
#include "hw/config_space.h"

namespace fabric {

// ---- helpers ----

// A field's value taken out of a whole register word.
FABRIC_FOLDED constexpr uint32_t field_value(uint32_t word, Field f) {
  return (word >> f.lo) & (f.hi - f.lo >= 31 ? 0xFFFFFFFFu : (1u << (f.hi - f.lo + 1)) - 1);
}
// A value placed into a field of a register word; bits above the field are dropped.
FABRIC_FOLDED constexpr uint32_t field_bits(Field f, uint32_t value) {
  return (value & (f.hi - f.lo >= 31 ? 0xFFFFFFFFu : (1u << (f.hi - f.lo + 1)) - 1)) << f.lo;
}

// Ports in use in the port table, both ends of every pair; never beyond the table.
inline uint8_t ports_in_use(const FabricState* state) {
  return static_cast<uint8_t>(2 * (state->link_count < kMaxPairs ? state->link_count : kMaxPairs));
}

// The bits of one route of a routing word (given by its bit for the node
// itself) that send to the links of `links`, bit L for link L; links the
// family's routing word has no bit for are dropped.
FABRIC_INTERNAL_CALL uint32_t link_route_bits(uint32_t self_bit, uint32_t links, const FamilyOps* ops);

// ---- routing and node identity (routing.cpp) ----
FABRIC_INTERNAL_CALL void write_route(unsigned node, unsigned target, unsigned link, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void write_full_route(unsigned node, unsigned target, unsigned request_link,
                                           unsigned response_link, uint32_t broadcast_links, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void write_node_id(unsigned node, unsigned id, const FamilyOps* ops);
FABRIC_INTERNAL_CALL uint8_t read_default_link(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void enable_routing(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL uint8_t read_token(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void write_token(unsigned node, unsigned token, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void write_fabric_totals_10h_model8(unsigned node, unsigned node_count, unsigned core_total,
                                                         const FamilyOps* ops);
FABRIC_INTERNAL_CALL void write_fabric_totals(unsigned node, unsigned node_count, unsigned core_total,
                                              const FamilyOps* ops);
FABRIC_INTERNAL_CALL void limit_node_decode(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL uint8_t read_southbridge_link(const FamilyOps* ops);
FABRIC_INTERNAL_CALL bool is_coherent_link(unsigned node, unsigned link, const FamilyOps* ops);
FABRIC_INTERNAL_CALL bool is_noncoherent_link(unsigned node, unsigned link, const FamilyOps* ops);

// ---- capacity, core count, link stop (capacity.cpp) ----
FABRIC_INTERNAL_CALL bool check_node_capacity_10h(unsigned node, FabricState* state, const FamilyOps* ops);
FABRIC_INTERNAL_CALL bool check_node_capacity_0fh(unsigned node, FabricState* state, const FamilyOps* ops);
FABRIC_INTERNAL_CALL uint8_t core_count_10h_model8(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL uint8_t core_count_10h(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL uint8_t core_count_0fh(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void stop_link_10h(unsigned node, unsigned link, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void stop_link_0fh(unsigned node, unsigned link, const FamilyOps* ops);

// ---- link failure (link_failure.cpp) ----
FABRIC_INTERNAL_CALL bool read_link_failure(unsigned node, unsigned link, FabricState* state, const FamilyOps* ops);

// ---- configuration maps (cfg_map.cpp) ----
FABRIC_INTERNAL_CALL void write_cfg_map_10h(unsigned index, unsigned secondary, unsigned subordinate, unsigned node,
                                            unsigned link, FabricState* state, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void write_cfg_map_0fh(unsigned index, unsigned secondary, unsigned subordinate, unsigned node,
                                            unsigned link, FabricState* state, const FamilyOps* ops);

// ---- link capabilities and programming (link_caps.cpp, link_program.cpp) ----
FABRIC_INTERNAL_CALL void gather_link_caps(FabricState* state, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void program_links(FabricState* state, const FamilyOps* ops);

// ---- frequency limits (frequency.cpp) ----
FABRIC_INTERNAL_CALL uint16_t frequency_mask_10h_model8(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL uint16_t frequency_mask_10h(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL uint16_t frequency_mask_0fh(unsigned node, const FamilyOps* ops);

// ---- traffic distribution (traffic.cpp) ----
FABRIC_INTERNAL_CALL void write_traffic_distribution_10h(uint32_t mask0, uint32_t mask1, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void write_traffic_distribution_0fh(uint32_t mask0, uint32_t mask1, const FamilyOps* ops);

// ---- buffer tuning (buffers.cpp) ----
FABRIC_INTERNAL_CALL void tune_buffers_10h(unsigned node, FabricState* state, const FamilyOps* ops);
FABRIC_INTERNAL_CALL void tune_buffers_0fh(unsigned node, FabricState* state, const FamilyOps* ops);

// ---- selection (select.cpp) ----
FABRIC_INTERNAL_CALL bool is_compatible(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL bool is_unsupported(unsigned node, const FamilyOps* ops);
FABRIC_INTERNAL_CALL bool handle_special_link(unsigned node, unsigned link, FabricState* state, const FamilyOps* ops);

}  // namespace fabric
