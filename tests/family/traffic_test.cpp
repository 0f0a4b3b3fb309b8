// Traffic distribution of a two-node fabric: the family 10h distribution
// register, and family 0Fh's response rerouting with its buffer counts.
#include <gtest/gtest.h>

#include "family/family_bench.h"

namespace {

using family_bench::Bench;
using family_bench::family_0fh;
using family_bench::family_10h;
using family_bench::node_addr;
using sim::LinkType;

// F0 0x164: links 23:16, control 15:0 = 0x0107 on node 0 (other node 1 in
// 10:8, enables 2:0), 0x0007 on node 1. Bits 31:24 are left as they were.
TEST(Traffic, Family10hDistributionRegister) {
  Bench bench({family_10h(2), family_10h(9)});
  bench.node(0).f(0).poke(0x164, 0xA5C3E1F0);
  bench.node(1).f(0).poke(0x164, 0x5A3C1E0F);
  bench.ops.write_traffic_distribution(0x03, 0x05, &bench.ops);
  EXPECT_EQ(bench.node(0).f(0).peek(0x164), 0xA5030107u);
  EXPECT_EQ(bench.node(1).f(0).peek(0x164), 0x5A050007u);
  // Field writes in order: node 0 links, node 0 control, node 1 links, node 1 control.
  std::vector<uint32_t> writes;
  for (const sim::Access& a : bench.machine.cfg_accesses())
    if (a.kind == sim::AccessKind::CfgWrite) writes.push_back(static_cast<uint32_t>(a.value));
  EXPECT_EQ(writes, (std::vector<uint32_t>{0xA503E1F0, 0xA5030107, 0x5A051E0F, 0x5A050007}));
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

constexpr uint32_t kRequestCounts = 0x01346136;   // lo 6, 3, 1, 6; hi 4, 3, 1
constexpr uint32_t kResponseCounts = 0x06110F01;  // lo 1, 0, 15, 0; hi 1, 1, 6
constexpr uint32_t kUntouched = 0x03450000;       // high counts a test starts with

struct Node0FhLinks {
  LinkType types[3];
  uint32_t entry;           // routing entry for the other node as read
  uint32_t expected_entry;  // after the call
  uint32_t counts[3];       // buffer count registers (block + 0x10) after the call
};

// Family 0Fh entry for the other node: requests 3:1 (bit 1 + L), responses
// 11:9 (bit 9 + L), bit 8 the node itself. Requests keep the highest link
// they use; responses move to the highest other link to the other node;
// bits 11:9 are rewritten, every other bit stays as read. A third link gets
// low counts 6, 5, 2, 0 only when it leads to an IO chain.
TEST(Traffic, Family0FhResponseRerouting) {
  struct Case {
    const char* name;
    uint32_t mask0, mask1;
    Node0FhLinks node[2];
  };
  const LinkType C = LinkType::kCoherent, N = LinkType::kNoncoherent, U = LinkType::kUnconnected;
  const Case cases[] = {
      {"links 0 and 1, requests on link 0; node 0's link 2 leads to a chain",
       0x3,
       0x3,
       {{{C, C, N}, 0xC3A5F2F2, 0xC3A5F4F2, {kRequestCounts, kResponseCounts, kUntouched | 0x0256}},
        {{C, C, U}, 0x00010302, 0x00010502, {kRequestCounts, kResponseCounts, kUntouched}}}},
      {"all three links; requests on link 2 and on link 0",
       0x7,
       0x7,
       {{{C, C, C}, 0x00070808, 0x00070408, {kUntouched, kResponseCounts, kRequestCounts}},
        {{C, C, C}, 0x00070202, 0x00070802, {kRequestCounts, kUntouched, kResponseCounts}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sim::ProcessorSpec> specs(2, family_0fh());
    for (int n = 0; n < 2; ++n)
      for (int l = 0; l < 3; ++l) specs[n].links[l].type = c.node[n].types[l];
    Bench bench(specs);
    for (uint8_t n = 0; n < 2; ++n) {
      bench.node(n).f(0).poke(n == 0 ? 0x44 : 0x40, c.node[n].entry);
      for (uint16_t block : {0x80, 0xA0, 0xC0}) bench.node(n).f(0).poke(block + 0x10, kUntouched);
    }
    bench.ops.write_traffic_distribution(c.mask0, c.mask1, &bench.ops);
    for (uint8_t n = 0; n < 2; ++n) {
      SCOPED_TRACE(testing::Message() << "node " << int(n));
      EXPECT_EQ(bench.node(n).route_entry(1 - n), c.node[n].expected_entry);
      for (uint8_t l = 0; l < 3; ++l)
        EXPECT_EQ(bench.node(n).f(0).peek(0x90 + 0x20 * l), c.node[n].counts[l]) << "link " << int(l);
    }
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

TEST(Traffic, Family0FhOrderOfWrites) {
  // Both entries read, both written back, then request and response counts of
  // node 0 and of node 1, then the third links (node 0's leads to a chain).
  std::vector<sim::ProcessorSpec> specs(2, family_0fh());
  specs[0].links[2].type = LinkType::kNoncoherent;
  Bench bench(specs);
  bench.node(0).f(0).poke(0x44, 0x00010202);
  bench.node(1).f(0).poke(0x40, 0x00010202);
  bench.ops.write_traffic_distribution(0x3, 0x3, &bench.ops);
  std::vector<uint32_t> written;  // addresses, repeats of the same register folded
  for (const sim::Access& a : bench.machine.cfg_accesses()) {
    if (a.kind == sim::AccessKind::CfgWrite && (written.empty() || written.back() != a.where))
      written.push_back(a.where);
  }
  EXPECT_EQ(written, (std::vector<uint32_t>{node_addr(0, 0, 0x44), node_addr(1, 0, 0x40), node_addr(0, 0, 0x90),
                                            node_addr(0, 0, 0xB0), node_addr(1, 0, 0x90), node_addr(1, 0, 0xB0),
                                            node_addr(0, 0, 0xD0)}));
  const auto accesses = bench.machine.cfg_accesses();
  ASSERT_GE(accesses.size(), 2u);
  EXPECT_EQ(accesses[0].where, node_addr(0, 0, 0x44));
  EXPECT_EQ(accesses[1].where, node_addr(1, 0, 0x40));
}

// No request link in the entry: highest_set_bit gives 0xFF and the request
// link 0xFE, which names no link: its buffer counts go nowhere. No second link
// to the other node: the response link is 0xFF and the entry stays as read.
TEST(Traffic, Family0FhWithoutRequestOrResponseLink) {
  std::vector<sim::ProcessorSpec> specs(2, family_0fh());
  Bench bench(specs);
  bench.node(0).f(0).poke(0x44, 0x00010100);  // node 0: responses to itself only, no request link
  bench.node(1).f(0).poke(0x40, 0x00010202);  // node 1: requests on link 0, its only link to node 0
  bench.ops.write_traffic_distribution(0x3, 0x1, &bench.ops);
  EXPECT_EQ(bench.node(0).route_entry(1), 0x00010500u);  // responses on link 1
  EXPECT_EQ(bench.node(0).f(0).peek(0xB0), kResponseCounts);
  EXPECT_EQ(bench.node(0).f(0).peek(0x90), 0u);
  EXPECT_EQ(bench.node(1).route_entry(0), 0x00010202u);
  EXPECT_EQ(bench.writes_to(node_addr(1, 0, 0x40)).size(), 0u);
  EXPECT_EQ(bench.node(1).f(0).peek(0x90), kRequestCounts);
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

// Node 1's far ends came from the default link field, which named link 3 for
// one of them (mask 0x9): a family 0Fh part has links 0 to 2 only, so link 3
// is dropped from the mask. Node 1 is left with one link to node 0: its
// responses keep their route, its request link (0) gets the request counts,
// and no register of a link 3 (block 0xE0, counts at F0 0xF0) is written.
TEST(Traffic, Family0FhMasksHoldOnlyTheLinksThePartHas) {
  std::vector<sim::ProcessorSpec> specs(2, family_0fh());
  Bench bench(specs);
  bench.node(0).f(0).poke(0x44, 0x00010202);
  bench.node(1).f(0).poke(0x40, 0x00010202);
  bench.ops.write_traffic_distribution(0x3, 0x9, &bench.ops);
  EXPECT_EQ(bench.node(0).route_entry(1), 0x00010402u);  // responses on link 1
  EXPECT_EQ(bench.node(1).route_entry(0), 0x00010202u);
  EXPECT_EQ(bench.node(1).f(0).peek(0x90), kRequestCounts);
  for (const sim::Access& a : bench.machine.cfg_accesses()) {
    EXPECT_LT(a.where & 0xFFF, 0xE0u) << "an access beyond the part's three links: " << std::hex << a.where;
  }
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

}  // namespace
