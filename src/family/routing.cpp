// Routing table, node identity, discovery token and fabric totals, and the
// link type test. One implementation serves all three records; only the
// routing-word layout of the record (its self bits and broadcast shift) and
// the model 8 form of the totals differ.
#include "family/slots.h"
#include "hw/bits.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

// A route of the routing word in its own terms, bit 0 for the node itself and
// bit L + 1 for link L, placed at the route's self bit and cut to the node's
// own bit and one bit per link of the family (bits 8:0 for family 10h
// requests, 3:0 for family 0Fh). Self bits are single bits, so multiplying
// by one shifts without ever shifting by 32 or more.
uint32_t place_route(uint32_t self_bit, uint32_t route, const FamilyOps* ops) {
  return self_bit * (route & (bit_or_zero(ops->max_links + 1u) - 1));
}

// A link argument in route terms; kSelfLink names the node itself.
uint32_t link_route(unsigned link) { return link == kSelfLink ? 1 : bit_or_zero(link + 1u); }

// Entries exist for targets 0 to 7 only: target 8 would be the node ID register.
CfgAddr routing_entry_addr(unsigned node, unsigned target) {
  return target < kMaxNodes ? node_reg(node, nb::routing_entry(target)) : kCfgNone;
}

uint32_t link_type_flags(unsigned node, unsigned link) {
  return read_field(link_cap_base(node, link) + ht_link::kLinkType, ht_link::kLinkTypeFlags);
}

// The core total minus one goes beside the node count; model 8 and later
// count up to 256 cores and keep its bits 7:5 in the extension register, in
// between. Only the low five bits fit the node ID register's field. A total
// of no core at all has no "minus one" (it would wrap to 31): it is written
// as one core, 0. Every other total is written as counted, whatever the node
// count.
void write_totals(unsigned node, unsigned node_count, unsigned core_total, bool split) {
  uint8_t cores_minus_one = static_cast<uint8_t>(core_total == 0 ? 0 : core_total - 1);
  write_node_field(node, nb::kNodeId, nb::kCoreTotalLow, cores_minus_one);
  if (split) write_node_field(node, nb::kNodeIdExtension, nb::kCoreTotalHigh, cores_minus_one >> 5);
  write_node_field(node, nb::kNodeId, nb::kNodeCount, static_cast<uint8_t>(node_count - 1));
}

// Both route writers: the three routes of the entry in route terms, written whole.
void write_routing_entry(unsigned node, unsigned target, uint32_t request, uint32_t response, uint32_t broadcast,
                         const FamilyOps* ops) {
  uint32_t word = place_route(ops->self_request_bits, request, ops) |
                  place_route(ops->self_response_bits, response, ops) |
                  place_route(bit_or_zero(ops->broadcast_shift), broadcast, ops);
  write_reg(routing_entry_addr(node, target), word);
}

}  // namespace

uint32_t link_route_bits(uint32_t self_bit, uint32_t links, const FamilyOps* ops) {
  return place_route(self_bit, links << 1, ops);
}

// The broadcast route stays empty.
void write_route(unsigned node, unsigned target, unsigned link, const FamilyOps* ops) {
  write_routing_entry(node, target, bit_or_zero(link + 1u), bit_or_zero(link + 1u), 0, ops);
}

// The broadcast route always includes the node itself.
void write_full_route(unsigned node, unsigned target, unsigned request_link, unsigned response_link,
                      uint32_t broadcast_links, const FamilyOps* ops) {
  write_routing_entry(node, target, link_route(request_link), link_route(response_link), broadcast_links << 1 | 1, ops);
}

void write_node_id(unsigned node, unsigned id, const FamilyOps*) {
  write_node_field(node, nb::kNodeId, nb::kNodeIdField, id);
}

uint8_t read_default_link(unsigned node, const FamilyOps*) {
  uint32_t link = read_node_field(node, nb::kLinkInitControl, nb::kDefaultLink);
  uint32_t sublink = read_node_field(node, nb::kLinkInitControl, nb::kDefaultSublink);
  return static_cast<uint8_t>(sublink * 4 + link);
}

void enable_routing(unsigned node, const FamilyOps*) {
  write_node_field(node, nb::kLinkInitControl, nb::kRoutingTableDisable, 0);
}

uint8_t read_token(unsigned node, const FamilyOps*) {
  return static_cast<uint8_t>(read_node_field(node, nb::kNodeId, nb::kDiscoveryToken));
}

void write_token(unsigned node, unsigned token, const FamilyOps*) {
  write_node_field(node, nb::kNodeId, nb::kDiscoveryToken, token);
}

void write_fabric_totals_10h_model8(unsigned node, unsigned node_count, unsigned core_total, const FamilyOps*) {
  write_totals(node, node_count, core_total, true);
}

void write_fabric_totals(unsigned node, unsigned node_count, unsigned core_total, const FamilyOps*) {
  write_totals(node, node_count, core_total, false);
}

void limit_node_decode(unsigned node, const FamilyOps*) {
  write_node_field(node, nb::kLinkTransactionControl, nb::kConfigLimit, 1);
}

uint8_t read_southbridge_link(const FamilyOps*) {
  return static_cast<uint8_t>(read_node_field(0, nb::kUnitId, nb::kSouthbridgeLink));
}

bool is_coherent_link(unsigned node, unsigned link, const FamilyOps*) {
  return link_type_flags(node, link) == ht_link::kLinkTypeCoherent;
}

bool is_noncoherent_link(unsigned node, unsigned link, const FamilyOps*) {
  return link_type_flags(node, link) == ht_link::kLinkTypeNoncoherent;
}

}  // namespace fabric
