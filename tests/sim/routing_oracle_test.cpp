// The routing check over programmed routing tables and physical links, and
// the channel dependencies of the routes it follows.
#include <gtest/gtest.h>

#include <string>

#include "sim/board.h"

namespace {

constexpr uint8_t kSelf = 0xF;

// A square of four family 10h processors, node i at position i:
//
//   0 -(link 0 : link 0)- 1
//   |                     |
//   link 1 : link 0       link 1 : link 0
//   |                     |
//   2 -(link 1 : link 1)- 3
//
// Requests and responses for a diagonal go through node 1 from nodes 0 and 3
// and through node 3 from node 2; node 1 reaches node 2 through node 0.
constexpr uint8_t kNextLink[4][4] = {
    {kSelf, 0, 1, 0},
    {0, kSelf, 0, 1},
    {0, 1, kSelf, 1},
    {0, 0, 1, kSelf},
};
// Broadcast links at node x for source s, a spanning tree from each source:
// from 0: 0 -> 1, 2 and 1 -> 3; from 1: 1 -> 0, 3 and 0 -> 2;
// from 2: 2 -> 0, 3 and 3 -> 1; from 3: 3 -> 1, 2 and 1 -> 0.
constexpr uint8_t kBroadcastLinks[4][4] = {
    {0x3, 0x2, 0x0, 0x0},
    {0x2, 0x3, 0x0, 0x1},
    {0x0, 0x0, 0x3, 0x0},
    {0x0, 0x0, 0x1, 0x3},
};

// Family 10h routing word: request 8:0, response 17:9, broadcast 26:18; bit 0
// of each the node itself, bit 1 + L link L.
uint32_t route_bits(uint8_t link) { return link == kSelf ? 1u : 1u << (link + 1); }
uint32_t route_word(uint8_t request, uint8_t response, uint32_t broadcast_links, bool take_broadcast = true) {
  return route_bits(request) | route_bits(response) << 9 | (uint32_t{take_broadcast} | broadcast_links << 1) << 18;
}

class Square : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) board.add_processor();
    board.join(0, 0, 1, 0);
    board.join(0, 1, 2, 0);
    board.join(1, 1, 3, 0);
    board.join(2, 1, 3, 1);
    program();
  }
  void program() {
    for (uint8_t x = 0; x < 4; ++x) {
      sim::RegisterFile& f0 = board.processor(x).f(0);
      for (uint8_t t = 0; t < 4; ++t) {
        f0.poke(0x40 + 4 * t, route_word(kNextLink[x][t], kNextLink[x][t], kBroadcastLinks[x][t]));
      }
      f0.poke_field(0x60, 2, 0, x);
      f0.poke_field(0x6C, 0, 0, 0);
    }
  }
  void set_entry(int position, uint8_t target, uint32_t word) {
    board.processor(position).f(0).poke(0x40 + 4 * target, word);
  }
  static bool mentions(const sim::CheckResult& r, const std::string& text) {
    for (const std::string& p : r.problems) {
      if (p.find(text) != std::string::npos) return true;
    }
    return false;
  }
  sim::Board board;
};

TEST_F(Square, CleanWhenEveryRouteIsRight) {
  const sim::CheckResult result = board.check_routing();
  EXPECT_TRUE(result.ok()) << (result.problems.empty() ? "" : result.problems[0]);

  // The same tables carry real requests: node n answers as device 0x18 + n.
  for (uint8_t node = 0; node < 4; ++node) {
    SCOPED_TRACE(int(node));
    board.io_write32(0xCF8, 0x80000000u | uint32_t(0x18 + node) << 11 | 0x60);
    EXPECT_EQ(board.io_read32(0xCFC) & 7, node);
  }
  EXPECT_TRUE(board.faults().empty());
}

TEST_F(Square, NamesEveryKindOfBrokenRoute) {
  struct Case {
    int position;
    uint8_t target;
    uint32_t word;
    const char* expected;
  } cases[] = {
      {1, 3, route_word(0, 1, 0x1),
       "the request from node 1 (position 1) for node 3 (position 3) loops: node 0 (position 0) sends it on link 0 "
       "back to node 1 (position 1)"},
      {2, 1, route_word(1, 2, 0x0),
       "the response from node 2 (position 2) for node 1 (position 1) leaves node 2 (position 2) on link 2, which is "
       "not connected"},
      {3, 0, route_word(0, kSelf, 0x0), "the response from node 3 (position 3) for node 0 (position 0) ends at node 3"},
      {0, 2, route_word(1, 1, 0x0) & ~0x1FFu,
       "the request from node 0 (position 0) for node 2 (position 2) stops "
       "at node 0 (position 0): its route for node 2 (position 2) names no link"},
      {1, 0, route_word(0, 0, 0x3),
       "the broadcast from node 0 (position 0) reaches node 0 (position 0) more than once (it comes back to its "
       "source)"},
      {1, 0, route_word(0, 0, 0x0), "the broadcast from node 0 (position 0) never reaches node 3 (position 3)"},
      {2, 0, route_word(0, 0, 0x0, false),
       "the broadcast from node 0 (position 0) passes node 2 (position 2) without "
       "being taken there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    program();
    set_entry(c.position, c.target, c.word);
    const sim::CheckResult result = board.check_routing();
    EXPECT_TRUE(mentions(result, c.expected)) << (result.problems.empty() ? "no problem" : result.problems[0]);
  }
}

TEST_F(Square, NodeIdsMustBeDistinctAndDense) {
  board.processor(3).f(0).poke_field(0x60, 2, 0, 2);
  EXPECT_TRUE(mentions(board.check_routing(), "processors at positions 2 and 3 both hold node ID 2"));
  board.processor(3).f(0).poke_field(0x60, 2, 0, 5);
  EXPECT_TRUE(mentions(board.check_routing(), "the processor at position 3 holds node ID 5"));
}

// The channel dependencies of the routes as programmed:
// | route | hops         | dependency                 |
// | 0 > 3 | N0 L0, N1 L1 | N0 L0>N1 waits on N1 L1>N3 |
// | 3 > 0 | N3 L0, N1 L0 | N3 L0>N1 waits on N1 L0>N0 |
// | 1 > 2 | N1 L0, N0 L1 | N1 L0>N0 waits on N0 L1>N2 |
// | 2 > 1 | N2 L1, N3 L0 | N2 L1>N3 waits on N3 L0>N1 |
// They form the chain N2>N3>N1>N0>N2 of channels, which never closes.
TEST_F(Square, DiagonalsThroughDifferentNodesLeaveNoDependencyCycle) {
  const sim::DependencyVerdict verdict = board.check_channel_dependencies();
  EXPECT_TRUE(verdict.determined);
  EXPECT_TRUE(verdict.request_cycle.empty()) << sim::cycle_text(verdict.request_cycle);
  EXPECT_TRUE(verdict.response_cycle.empty()) << sim::cycle_text(verdict.response_cycle);
  EXPECT_TRUE(verdict.acyclic());
}

// Every diagonal turning the same way round the square, 0 > 1 > 3 > 2 > 0:
// 0 > 3 through 1 (as before), 1 > 2 through 3, 3 > 0 through 2, 2 > 1 through 0.
TEST_F(Square, DiagonalsAllTurningOneWayCloseADependencyCycle) {
  set_entry(1, 2, route_word(1, 1, kBroadcastLinks[1][2]));
  set_entry(3, 0, route_word(1, 1, kBroadcastLinks[3][0]));
  set_entry(2, 1, route_word(0, 0, kBroadcastLinks[2][1]));
  ASSERT_TRUE(board.check_routing().ok());
  const sim::DependencyVerdict verdict = board.check_channel_dependencies();
  EXPECT_TRUE(verdict.determined);
  EXPECT_FALSE(verdict.acyclic());
  const std::string expected = "N0 L0>N1, N1 L1>N3, N3 L1>N2, N2 L0>N0";
  EXPECT_EQ(sim::cycle_text(verdict.request_cycle), expected);
  EXPECT_EQ(sim::cycle_text(verdict.response_cycle), expected);
}

TEST_F(Square, DependenciesNotDeterminedWhenARouteDoesNotArrive) {
  set_entry(2, 1, route_word(2, 2, 0x0));  // node 2's link 2 leads nowhere
  EXPECT_FALSE(board.check_routing().ok());
  const sim::DependencyVerdict verdict = board.check_channel_dependencies();
  EXPECT_FALSE(verdict.determined);
  EXPECT_FALSE(verdict.acyclic());
}

TEST(ChannelDependencies, FindsTheCycleFromItsSmallestChannel) {
  const sim::Channel a{0, 0, 1}, b{1, 2, 2}, c{2, 1, 0}, d{3, 0, 0};
  sim::ChannelDependencies deps;
  deps.add_route({d, c});
  deps.add_route({b, c, a});
  EXPECT_TRUE(deps.find_cycle().empty());
  deps.add_route({a, b});
  EXPECT_EQ(deps.find_cycle(), (std::vector<sim::Channel>{a, b, c}));
}

}  // namespace
