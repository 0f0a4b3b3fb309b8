// Regang: the two sublink pairs of one processor link become one 16-bit pair.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "entry/fabric_state.h"
#include "optimize/optimize.h"

namespace {

using fabric::FabricState;
using fabric::PortEntry;

PortEntry cpu(uint8_t node, uint8_t link, fabric::CfgAddr cfg_addr, uint8_t width = 8) {
  PortEntry p{};
  p.kind = fabric::kPortProcessor;
  p.node = node;
  p.link = link;
  p.cfg_addr = cfg_addr;
  p.regang = 0x5A;  // stale: every visited pair must leave with its flag cleared or set
  p.width_in_cap = width;
  p.width_out_cap = width;
  p.freq_cap = static_cast<uint16_t>(0x100 + link);
  return p;
}

PortEntry io(uint8_t node, uint8_t link, uint8_t depth) {
  PortEntry p{};
  p.kind = fabric::kPortIo;
  p.node = node;
  p.link = link;
  p.host_link = 3;
  p.host_depth = depth;
  p.cfg_addr = 0x04000040;
  p.regang = 0x5A;
  p.width_in_cap = 8;
  p.width_out_cap = 8;
  return p;
}

std::vector<std::tuple<int, int, int, int>> g_skip_calls;
uint8_t g_skip_answer = 0;
FABRIC_STANDARD_CALL uint8_t record_skip(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b) {
  g_skip_calls.emplace_back(node_a, link_a, node_b, link_b);
  return g_skip_answer;
}

class RegangTest : public ::testing::Test {
 protected:
  RegangTest() {
    state.config = &config;
    g_skip_calls.clear();
    g_skip_answer = 0;
  }
  void add_pair(const PortEntry& near, const PortEntry& far) {
    fabric::near_end(&state, state.link_count) = near;
    fabric::far_end(&state, state.link_count) = far;
    ++state.link_count;
  }
  PortEntry& near(uint8_t pair) { return fabric::near_end(&state, pair); }
  PortEntry& far(uint8_t pair) { return fabric::far_end(&state, pair); }

  PlatformConfig config{};
  FabricState state{};
};

// Sublink addresses: link 1 of node 0 at C0A0, its sublink 1 (link 5) at C40A0;
// link 2 of node 1 at C80C0, link 6 at CC0C0.
constexpr fabric::CfgAddr kNode0Link1 = 0xC00A0, kNode0Link5 = 0xC40A0;
constexpr fabric::CfgAddr kNode1Link2 = 0xC80C0, kNode1Link6 = 0xCC0C0;

TEST_F(RegangTest, SublinkZeroFirstKeepsItsAddressesAndTheLaterPairsMoveDown) {
  add_pair(cpu(0, 1, kNode0Link1), cpu(1, 2, kNode1Link2));
  add_pair(cpu(0, 5, kNode0Link5), cpu(1, 6, kNode1Link6));
  add_pair(cpu(0, 0, 0xC0080), cpu(2, 3, 0xD00E0));
  fabric::regang_links(&state);

  ASSERT_EQ(state.link_count, 2);
  for (const PortEntry* end : {&near(0), &far(0)}) {
    EXPECT_EQ(end->regang, 1);
    EXPECT_EQ(end->width_in_cap, 16);
    EXPECT_EQ(end->width_out_cap, 16);
  }
  EXPECT_EQ(near(0).link, 1);
  EXPECT_EQ(far(0).link, 2);
  EXPECT_EQ(uint32_t{near(0).cfg_addr}, kNode0Link1);
  EXPECT_EQ(uint32_t{far(0).cfg_addr}, kNode1Link2);
  EXPECT_EQ(uint16_t{near(0).freq_cap}, 0x101);  // the survivor keeps its own frequency capability
  // The third pair is now pair 1, unmerged.
  EXPECT_EQ(near(1).link, 0);
  EXPECT_EQ(far(1).node, 2);
  EXPECT_EQ(uint32_t{far(1).cfg_addr}, 0xD00E0u);
  EXPECT_EQ(near(1).regang, 0);
  EXPECT_EQ(far(1).regang, 0);
}

TEST_F(RegangTest, SublinkOneFirstTakesTheSublinkZeroAddresses) {
  config.on_skip_regang = record_skip;
  add_pair(cpu(0, 5, kNode0Link5), cpu(1, 6, kNode1Link6));
  add_pair(cpu(0, 1, kNode0Link1), cpu(1, 2, kNode1Link2));
  fabric::regang_links(&state);

  ASSERT_EQ(state.link_count, 1);
  EXPECT_EQ(near(0).link, 1);
  EXPECT_EQ(far(0).link, 2);
  EXPECT_EQ(uint32_t{near(0).cfg_addr}, kNode0Link1);
  EXPECT_EQ(uint32_t{far(0).cfg_addr}, kNode1Link2);
  EXPECT_EQ(near(0).regang, 1);
  EXPECT_EQ(far(0).regang, 1);
  EXPECT_EQ(uint16_t{near(0).freq_cap}, 0x105);
  ASSERT_EQ(g_skip_calls.size(), 1u);
  EXPECT_EQ(g_skip_calls[0], std::make_tuple(0, 1, 1, 2));
}

TEST_F(RegangTest, HostCanKeepTheSublinksApart) {
  config.on_skip_regang = record_skip;
  g_skip_answer = 2;  // any non-zero value is true
  add_pair(cpu(0, 1, kNode0Link1), cpu(1, 2, kNode1Link2));
  add_pair(cpu(0, 5, kNode0Link5), cpu(1, 6, kNode1Link6));
  fabric::regang_links(&state);

  ASSERT_EQ(state.link_count, 2);
  EXPECT_EQ(near(0).link, 1);
  EXPECT_EQ(near(1).link, 5);
  EXPECT_EQ(far(1).link, 6);
  EXPECT_EQ(near(1).width_in_cap, 8);
  for (uint8_t pair : {0, 1}) {
    EXPECT_EQ(near(pair).regang, 0);
    EXPECT_EQ(far(pair).regang, 0);
  }
  ASSERT_EQ(g_skip_calls.size(), 1u);
  EXPECT_EQ(g_skip_calls[0], std::make_tuple(0, 1, 1, 2));
}

// Pairs that fail one of the pairing tests; the host is never asked about them.
TEST_F(RegangTest, PairsThatAreNotTwoSublinksOfOneLinkStayApart) {
  struct Case {
    const char* what;
    PortEntry a_near, a_far, b_near, b_far;
  };
  const Case cases[] = {
      {"different links between the same nodes", cpu(0, 1, 0), cpu(1, 2, 0), cpu(0, 3, 0), cpu(1, 0, 0)},
      {"near ends on different nodes", cpu(0, 1, 0), cpu(1, 2, 0), cpu(2, 5, 0), cpu(1, 6, 0)},
      {"far ends on different nodes", cpu(0, 1, 0), cpu(1, 2, 0), cpu(0, 5, 0), cpu(3, 6, 0)},
      {"far ends on different links", cpu(0, 1, 0), cpu(1, 2, 0), cpu(0, 5, 0), cpu(1, 7, 0)},
      {"first pair crosses sublinks", cpu(0, 1, 0), cpu(1, 6, 0), cpu(0, 5, 0), cpu(1, 2, 0)},
      {"second pair reaches an IO device", cpu(0, 1, 0), cpu(1, 2, 0), cpu(0, 5, 0), io(0, 0, 0)},
      {"first pair reaches an IO device", cpu(0, 1, 0), io(0, 0, 0), cpu(0, 5, 0), cpu(1, 6, 0)},
  };
  config.on_skip_regang = record_skip;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.link_count = 0;
    g_skip_calls.clear();
    add_pair(c.a_near, c.a_far);
    add_pair(c.b_near, c.b_far);
    fabric::regang_links(&state);
    EXPECT_EQ(state.link_count, 2);
    EXPECT_EQ(near(0).link, c.a_near.link);
    EXPECT_EQ(near(1).link, c.b_near.link);
    for (uint8_t pair : {0, 1}) {
      EXPECT_EQ(near(pair).regang, 0);
      EXPECT_EQ(far(pair).regang, 0);
    }
    EXPECT_TRUE(g_skip_calls.empty());
  }
}

// Only pair i's sublink bits are compared: a second pair crossing sublinks still merges.
TEST_F(RegangTest, OnlyTheFirstPairsSublinkBitsAreCompared) {
  add_pair(cpu(0, 1, kNode0Link1), cpu(1, 2, kNode1Link2));
  add_pair(cpu(0, 5, kNode0Link5), cpu(1, 2, kNode1Link2));
  fabric::regang_links(&state);
  EXPECT_EQ(state.link_count, 1);
  EXPECT_EQ(near(0).regang, 1);
}

TEST_F(RegangTest, FreedPairIsFilledAndAPairAbsorbsAtMostOneOther) {
  // Five pairs: an IO pair, link 1's two sublinks, a third pair on the same
  // link (it could match too, but the survivor has already absorbed one), an IO pair.
  add_pair(cpu(0, 3, 0xC00E0), io(0, 0, 0));
  add_pair(cpu(0, 1, kNode0Link1), cpu(1, 2, kNode1Link2));
  add_pair(cpu(0, 5, kNode0Link5), cpu(1, 6, kNode1Link6));
  add_pair(cpu(0, 5, kNode0Link5), cpu(1, 6, kNode1Link6));
  add_pair(io(0, 1, 0), io(0, 0, 1));
  fabric::regang_links(&state);

  ASSERT_EQ(state.link_count, 4);
  EXPECT_EQ(near(0).regang, 0);
  EXPECT_EQ(far(0).regang, 0);  // IO pairs are visited too
  EXPECT_EQ(near(1).regang, 1);
  EXPECT_EQ(near(2).link, 5);  // not merged
  EXPECT_EQ(near(2).regang, 0);
  EXPECT_EQ(far(3).kind, fabric::kPortIo);
  EXPECT_EQ(far(3).host_depth, 1);
  const uint8_t* freed = reinterpret_cast<const uint8_t*>(&near(4));
  for (size_t i = 0; i < 2 * sizeof(PortEntry); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(freed[i], 0xCC);
  }
}

// A full table whose last two pairs are link 1's sublinks: the merge removes
// pair 63, nothing lies behind it to move down, and its two entries, the
// last of the table, read 0xCC.
TEST_F(RegangTest, LastPairOfAFullTableIsRemovedInPlace) {
  for (uint8_t k = 0; k < 62; ++k) add_pair(cpu(0, 3, 0xC00E0), io(0, 0, k));
  add_pair(cpu(0, 1, kNode0Link1), cpu(1, 2, kNode1Link2));
  add_pair(cpu(0, 5, kNode0Link5), cpu(1, 6, kNode1Link6));
  ASSERT_EQ(state.link_count, 64);
  fabric::regang_links(&state);

  EXPECT_EQ(state.link_count, 63);
  EXPECT_EQ(near(62).regang, 1);
  EXPECT_EQ(far(62).link, 2);
  EXPECT_EQ(far(61).host_depth, 61);
  const uint8_t* freed = reinterpret_cast<const uint8_t*>(&near(63));
  for (size_t i = 0; i < 2 * sizeof(PortEntry); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(freed[i], 0xCC);
  }
}

}  // namespace
