// Routing words, node identity, token, totals and link types.
#include <gtest/gtest.h>

#include "family/family_bench.h"

namespace {

using family_bench::Bench;
using family_bench::family_0fh;
using family_bench::family_10h;
using family_bench::node_addr;

constexpr uint8_t kSelf = 0xF;

struct FamilyCase {
  const char* name;
  sim::ProcessorSpec params;
  bool is_10h;
};
const FamilyCase kFamilies[] = {{"family 10h", family_10h(9), true}, {"family 0Fh", family_0fh(), false}};

// Family 10h word: request 8:0, response 17:9, broadcast 26:18 (self, then links 0 to 7).
// Family 0Fh word: request 3:0, response 11:8, broadcast 19:16 (self, then links 0 to 2).
//   write_route(1, 0, 2):              request bit 3, response bit 12 / 11 -> 0x1008 / 0x808
//   write_full_route(0, 0, F, F, 0):   self bits 0, 9 / 8 and broadcast self 18 / 16 -> 0x40201 / 0x10101
//   write_full_route(0, 3, 1, 2, 6):   bits 2, 12 / 11, broadcast self and links 1, 2 -> 0x341004 / 0xD0804
TEST(Routing, RoutingWordsOfBothFamilies) {
  for (const FamilyCase& f : kFamilies) {
    SCOPED_TRACE(f.name);
    Bench bench({f.params, f.params});
    const fabric::FamilyOps& ops = bench.ops;
    ops.write_route(1, 0, 2, &ops);
    EXPECT_EQ(bench.node(1).route_entry(0), f.is_10h ? 0x1008u : 0x808u);
    ops.write_full_route(0, 0, kSelf, kSelf, 0, &ops);
    EXPECT_EQ(bench.node(0).route_entry(0), f.is_10h ? 0x40201u : 0x10101u);
    ops.write_full_route(0, 3, 1, 2, 6, &ops);
    EXPECT_EQ(bench.node(0).route_entry(3), f.is_10h ? 0x341004u : 0xD0804u);
    // Whole-word writes, one each.
    EXPECT_EQ(bench.writes_to(node_addr(0, 0, 0x4C)).size(), 1u);
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

// A link the routing word has no bit for (0xCC, 8 on family 10h, 3 on family
// 0Fh) routes nowhere: its shifted bit would land in the next route.
TEST(Routing, LinksOutOfRangeSetNoBitOutsideTheRoutes) {
  struct Case {
    uint8_t request, response;
    uint32_t broadcast;
    uint32_t expected_10h, expected_0fh;
  };
  const Case cases[] = {
      {0xCC, 0xCC, 0, 0x40000, 0x10000},
      {8, 3, 0, 0x40000 | 0x2000, 0x10000},         // 10h: link 3 response bit 13; 0Fh: link 3 has none
      {kSelf, 31, 0xFFFFFFFF, 0x7FC0001, 0xF0001},  // every broadcast link the family has, no more
      {0xFF, kSelf, 0x100, 0x40200, 0x10100},       // broadcast link 8 exists on neither family
  };
  for (const FamilyCase& f : kFamilies) {
    SCOPED_TRACE(f.name);
    Bench bench({f.params});
    const fabric::FamilyOps& ops = bench.ops;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int(c.request) << "/" << int(c.response) << "/" << c.broadcast);
      ops.write_full_route(0, 5, c.request, c.response, c.broadcast, &ops);
      EXPECT_EQ(bench.node(0).route_entry(5), f.is_10h ? c.expected_10h : c.expected_0fh);
    }
    for (uint8_t link : {uint8_t{0xCC}, uint8_t{kSelf}, static_cast<uint8_t>(f.is_10h ? 8 : 3)}) {
      ops.write_route(0, 6, link, &ops);
      EXPECT_EQ(bench.node(0).route_entry(6), 0u) << int(link);
    }
    // Target 8 would be F0 0x60: no write at all.
    bench.machine.clear_log();
    ops.write_route(0, 8, 1, &ops);
    ops.write_full_route(0, 8, 1, 1, 0, &ops);
    EXPECT_EQ(bench.cfg_writes(), 0u);
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

// F0 0x60: node ID 2:0, node count - 1 6:4, token 19:16, core total - 1 20:16.
// F0 0x6C: routing disable bit 0, default link 3:2, default sublink bit 8.
// Every write is a field write: the random bits around it stay.
TEST(Routing, IdentityFieldsAreReadModifyWrites) {
  Bench bench({family_10h(2)});
  const fabric::FamilyOps& ops = bench.ops;
  sim::RegisterFile& f0 = bench.node(0).f(0);
  f0.poke(0x60, 0x9E350E80);
  ops.write_node_id(0, 0x0D, &ops);  // low three bits: 5
  EXPECT_EQ(f0.peek(0x60), 0x9E350E85u);
  ops.write_token(0, 0x13, &ops);  // low four bits: 3
  EXPECT_EQ(f0.peek(0x60), 0x9E330E85u);
  EXPECT_EQ(ops.read_token(0, &ops), 3);

  f0.poke(0x6C, 0xA5A5A109);  // bits 3:2 = 2, bit 8 = 1, bit 0 = 1
  EXPECT_EQ(ops.read_default_link(0, &ops), 6);
  ops.enable_routing(0, &ops);
  EXPECT_EQ(f0.peek(0x6C), 0xA5A5A108u);

  f0.poke(0x68, 0x12340000);
  ops.limit_node_decode(0, &ops);
  EXPECT_EQ(f0.peek(0x68), 0x12348000u);
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

// Core total - 1 = c: family 10h model 8 and later put c AND 0x1F into F0 0x60
// bits 20:16, c >> 5 into F0 0x160 bits 18:16, then node count - 1 into 6:4;
// the others only the five bits and the node count.
TEST(Routing, FabricTotals) {
  struct Case {
    const char* name;
    sim::ProcessorSpec params;
    uint8_t nodes, cores;
    uint32_t low, high;  // high: F0 0x160 bits 18:16, or none (-1)
    bool split;
  };
  const Case cases[] = {
      {"model 9, 8 nodes, 48 cores", family_10h(9), 8, 48, 15, 1, true},
      {"model 9, 4 nodes, 200 cores", family_10h(9), 4, 200, 7, 6, true},
      {"model 2, 8 nodes, 48 cores", family_10h(2), 8, 48, 15, 0, false},
      {"0Fh, 2 nodes, 4 cores", family_0fh(), 2, 4, 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench({c.params});
    const fabric::FamilyOps& ops = bench.ops;
    ops.write_fabric_totals(0, c.nodes, c.cores, &ops);
    sim::RegisterFile& f0 = bench.node(0).f(0);
    EXPECT_EQ(f0.peek_field(0x60, 20, 16), c.low);
    EXPECT_EQ(f0.peek_field(0x60, 6, 4), c.nodes - 1u);
    // Writes in order: 0x60 (cores), 0x160 (model 8 and later), 0x60 (nodes).
    std::vector<uint32_t> order;
    for (const sim::Access& a : bench.machine.cfg_accesses())
      if (a.kind == sim::AccessKind::CfgWrite) order.push_back(a.where & 0xFFF);
    if (c.split) {
      EXPECT_EQ(f0.peek_field(0x160, 18, 16), c.high);
      EXPECT_EQ(order, (std::vector<uint32_t>{0x060, 0x160, 0x060}));
    } else {
      EXPECT_EQ(order, (std::vector<uint32_t>{0x060, 0x060}));
    }
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

TEST(Routing, TotalsOverwriteTheToken) {
  // Token 3, then 8 cores: bits 19:16 read the low four bits of 7.
  Bench bench({family_10h(2)});
  bench.ops.write_token(0, 3, &bench.ops);
  bench.ops.write_fabric_totals(0, 4, 8, &bench.ops);
  EXPECT_EQ(bench.ops.read_token(0, &bench.ops), 7);
}

TEST(Routing, SouthbridgeLinkIsNode0s) {
  sim::ProcessorSpec params = family_10h(2);
  params.southbridge_link = 5;
  Bench bench({params});
  EXPECT_EQ(bench.ops.read_southbridge_link(&bench.ops), 5);
  ASSERT_EQ(bench.machine.cfg_accesses().size(), 1u);
  EXPECT_EQ(bench.machine.cfg_accesses()[0].where, 0xC0064u);
}

// Capability block + 0x18 bits 4:0: 3 coherent, 7 non-coherent, anything else neither.
TEST(Routing, LinkTypeFlags) {
  struct Case {
    int flags;
    bool coherent, noncoherent;
  };
  const Case cases[] = {{0x03, true, false},  {0x07, false, true},  {0x13, false, false},
                        {0x0B, false, false}, {0x01, false, false}, {0x17, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    sim::ProcessorSpec params = family_10h(2);
    params.links[6].type_flags = c.flags;
    Bench bench({params});
    EXPECT_EQ(bench.ops.is_coherent_link(0, 6, &bench.ops), c.coherent);
    EXPECT_EQ(bench.ops.is_noncoherent_link(0, 6, &bench.ops), c.noncoherent);
    EXPECT_EQ(bench.accesses_to(node_addr(0, 4, 0xD8)), 2u);  // link 6: function 4, block 0xC0
  }
  Bench bench({family_10h(2)});
  EXPECT_FALSE(bench.ops.is_coherent_link(0, 0xCC, &bench.ops));
  EXPECT_FALSE(bench.ops.is_noncoherent_link(0, 0xCC, &bench.ops));
  EXPECT_TRUE(bench.machine.cfg_accesses().empty());
}

}  // namespace
