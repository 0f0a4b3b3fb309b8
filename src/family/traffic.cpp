// Spreading the traffic of a two-node fabric over more than one link. Family
// 10h has a distribution register; family 0Fh instead moves the responses
// between the two nodes onto a second link and resizes the links' buffers.
#include "family/slots.h"
#include "hw/bits.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

// Bits 10:8 hold the other node's number, bits 2:0 enable the distribution.
constexpr uint32_t kDistributionControlNode0 = 0x0107;
constexpr uint32_t kDistributionControlNode1 = 0x0007;

void write_distribution(unsigned node, uint32_t links, uint32_t control) {
  write_node_field(node, nb::kTrafficDistribution, nb::kDistributionLinks, links);
  write_node_field(node, nb::kTrafficDistribution, nb::kDistributionControl, control);
}

// Buffer counts for the links' new roles, the four low counts then the three
// high ones; a third link to an IO chain gets low counts only.
constexpr uint8_t kAllCounts = ht_link::kBufferCountsLow + ht_link::kBufferCountsHigh;
constexpr uint8_t kRequestLinkCounts[kAllCounts] = {6, 3, 1, 6, 4, 3, 1};
constexpr uint8_t kResponseLinkCounts[kAllCounts] = {1, 0, 15, 0, 1, 1, 6};
constexpr uint8_t kIoLinkCounts[ht_link::kBufferCountsLow] = {6, 5, 2, 0};

// One node's side of a family 0Fh two-node fabric: the link its requests to
// the other node take, and the link its responses are moved to.
struct NodeLinks {
  uint8_t node;
  CfgAddr entry;  // the node's routing entry for the other node
  uint32_t route;
  uint8_t request;
  uint8_t response;
};

// One bit for each link the family has.
uint32_t all_links(const FamilyOps* ops) { return bit_or_zero(ops->max_links) - 1; }

// The link bits of a route: the route's field without the node's own bit.
uint32_t link_bits(uint32_t self_bit, const FamilyOps* ops) { return link_route_bits(self_bit, all_links(ops), ops); }

NodeLinks read_node_links(unsigned node, unsigned other, uint32_t mask, const FamilyOps* ops) {
  NodeLinks n{static_cast<uint8_t>(node), node_reg(node, nb::routing_entry(other)), 0, 0, 0};
  n.route = read_reg(n.entry);
  // The highest link requests already use; 0xFE when none does, which names no link.
  n.request = static_cast<uint8_t>(highest_set_bit(n.route & link_bits(ops->self_request_bits, ops)) - 1);
  n.response = highest_set_bit(mask & ~bit_or_zero(n.request));
  return n;
}

// Responses leave on the response link only; the node's own bit stays as read.
void move_responses(const NodeLinks& n, const FamilyOps* ops) {
  uint32_t response_bit = link_route_bits(ops->self_response_bits, bit_or_zero(n.response), ops);
  // Without a second link to the other node the responses keep their route.
  if (response_bit == 0) return;
  write_reg(n.entry, (n.route & ~link_bits(ops->self_response_bits, ops)) | response_bit);
}

void size_request_and_response_buffers(const NodeLinks& n) {
  write_buffer_count_fields(n.node, n.request, kRequestLinkCounts, 0, kAllCounts);
  write_buffer_count_fields(n.node, n.response, kResponseLinkCounts, 0, kAllCounts);
}

// The one link of the node that carries neither role gets IO counts if it leads to a chain.
void size_third_link(const NodeLinks& n, const FamilyOps* ops) {
  uint32_t others = all_links(ops) & ~bit_or_zero(n.request) & ~bit_or_zero(n.response);
  uint8_t third = highest_set_bit(others);
  if (ops->is_noncoherent_link(n.node, third, ops)) {
    write_buffer_count_fields(n.node, third, kIoLinkCounts, 0, ht_link::kBufferCountsLow);
  }
}

}  // namespace

void write_traffic_distribution_10h(uint32_t mask0, uint32_t mask1, const FamilyOps*) {
  write_distribution(0, mask0, kDistributionControlNode0);
  write_distribution(1, mask1, kDistributionControlNode1);
}

// The far ends' links come from the default link field, which can name links
// 3 to 7: registers of links a family 0Fh part lacks are never written.
void write_traffic_distribution_0fh(uint32_t mask0, uint32_t mask1, const FamilyOps* ops) {
  uint32_t own_links = all_links(ops);
  mask0 &= own_links;
  mask1 &= own_links;
  NodeLinks nodes[] = {read_node_links(0, 1, mask0, ops), read_node_links(1, 0, mask1, ops)};
  for (const NodeLinks& n : nodes) move_responses(n, ops);
  for (const NodeLinks& n : nodes) size_request_and_response_buffers(n);
  for (const NodeLinks& n : nodes) size_third_link(n, ops);
}

}  // namespace fabric
