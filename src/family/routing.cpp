// Routing table, node identity, discovery token and fabric totals, and the
// link type test. One implementation serves all three records; only the
// routing-word layout of the record (its self bits and broadcast shift) and
// the model 8 form of the totals differ.
#include "family/slots.h"
#include "hw/bits.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

// A route of the routing word spans the node's own bit and one bit per link
// of the family: bits 8:0 for family 10h requests, 3:0 for family 0Fh.
uint32_t route_field(uint32_t self_bit, const FamilyOps* ops) {
  return self_bit * (bit_or_zero(ops->max_links + 1u) - 1);
}

uint32_t broadcast_field(const FamilyOps* ops) { return route_field(bit_or_zero(ops->broadcast_shift), ops); }

// kSelfLink names the node itself; any other value is a link.
uint32_t route_bits(uint32_t self_bit, uint8_t link, const FamilyOps* ops) {
  return link == kSelfLink ? self_bit : link_route_bit(self_bit, link, ops);
}

// Entries exist for targets 0 to 7 only: target 8 would be the node ID register.
CfgAddr routing_entry_addr(uint8_t node, uint8_t target) {
  return target < kMaxNodes ? node_reg(node, nb::routing_entry(target)) : kCfgNone;
}

uint32_t link_type_flags(uint8_t node, uint8_t link) {
  return field_value(read_reg(link_cap_base(node, link) + ht_link::kLinkType), ht_link::kLinkTypeFlags);
}

}  // namespace

uint32_t link_route_bit(uint32_t self_bit, uint8_t link, const FamilyOps* ops) {
  // Multiplying by a single bit shifts without ever shifting by 32 or more.
  return (self_bit * bit_or_zero(link + 1u)) & route_field(self_bit, ops);
}

void write_route(uint8_t node, uint8_t target, uint8_t link, const FamilyOps* ops) {
  uint32_t word =
      link_route_bit(ops->self_request_bits, link, ops) | link_route_bit(ops->self_response_bits, link, ops);
  write_reg(routing_entry_addr(node, target), word);
}

void write_full_route(uint8_t node, uint8_t target, uint8_t request_link, uint8_t response_link,
                      uint32_t broadcast_links, const FamilyOps* ops) {
  uint32_t broadcast_self = bit_or_zero(ops->broadcast_shift);
  uint32_t broadcast =
      (broadcast_self | broadcast_links * bit_or_zero(ops->broadcast_shift + 1u)) & broadcast_field(ops);
  uint32_t word = route_bits(ops->self_request_bits, request_link, ops) |
                  route_bits(ops->self_response_bits, response_link, ops) | broadcast;
  write_reg(routing_entry_addr(node, target), word);
}

void write_node_id(uint8_t node, uint8_t id, const FamilyOps*) {
  write_field(node_reg(node, nb::kNodeId), nb::kNodeIdField, id);
}

uint8_t read_default_link(uint8_t node, const FamilyOps*) {
  uint32_t link = read_field(node_reg(node, nb::kLinkInitControl), nb::kDefaultLink);
  uint32_t sublink = read_field(node_reg(node, nb::kLinkInitControl), nb::kDefaultSublink);
  return static_cast<uint8_t>(sublink * 4 + link);
}

void enable_routing(uint8_t node, const FamilyOps*) {
  write_field(node_reg(node, nb::kLinkInitControl), nb::kRoutingTableDisable, 0);
}

uint8_t read_token(uint8_t node, const FamilyOps*) {
  return static_cast<uint8_t>(read_field(node_reg(node, nb::kNodeId), nb::kDiscoveryToken));
}

void write_token(uint8_t node, uint8_t token, const FamilyOps*) {
  write_field(node_reg(node, nb::kNodeId), nb::kDiscoveryToken, token);
}

// Model 8 and later count up to 256 cores: the total minus one is split, its
// low five bits beside the node count and bits 7:5 in the extension register.
void write_fabric_totals_10h_model8(uint8_t node, uint8_t node_count, uint8_t core_total, const FamilyOps*) {
  uint8_t cores_minus_one = static_cast<uint8_t>(core_total - 1);
  write_field(node_reg(node, nb::kNodeId), nb::kCoreTotalLow, cores_minus_one & 0x1F);
  write_field(node_reg(node, nb::kNodeIdExtension), nb::kCoreTotalHigh, (cores_minus_one >> 5) & 7);
  write_field(node_reg(node, nb::kNodeId), nb::kNodeCount, static_cast<uint8_t>(node_count - 1));
}

void write_fabric_totals(uint8_t node, uint8_t node_count, uint8_t core_total, const FamilyOps*) {
  write_field(node_reg(node, nb::kNodeId), nb::kCoreTotalLow, static_cast<uint8_t>(core_total - 1));
  write_field(node_reg(node, nb::kNodeId), nb::kNodeCount, static_cast<uint8_t>(node_count - 1));
}

void limit_node_decode(uint8_t node, const FamilyOps*) {
  write_field(node_reg(node, nb::kLinkTransactionControl), nb::kConfigLimit, 1);
}

uint8_t read_southbridge_link(const FamilyOps*) {
  return static_cast<uint8_t>(read_field(node_reg(0, nb::kUnitId), nb::kSouthbridgeLink));
}

bool is_coherent_link(uint8_t node, uint8_t link, const FamilyOps*) {
  return link_type_flags(node, link) == ht_link::kLinkTypeCoherent;
}

bool is_noncoherent_link(uint8_t node, uint8_t link, const FamilyOps*) {
  return link_type_flags(node, link) == ht_link::kLinkTypeNoncoherent;
}

}  // namespace fabric
