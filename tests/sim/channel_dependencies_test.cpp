// The routing oracle's channel dependencies: consecutive hops of a request's
// (or a response's) route make the second link a dependency of the first.
#include "sim/channel_dependencies.h"

#include <gtest/gtest.h>

#include "sim/board.h"

namespace {

constexpr uint8_t kSelf = 0xF;

// Family 10h routing word: request 8:0, response 17:9, broadcast 26:18; bit 0
// of each the node itself, bit 1 + L link L.
uint32_t route_bits(uint8_t link) { return link == kSelf ? 1u : 1u << (link + 1); }
uint32_t route_word(uint8_t link, uint32_t broadcast_links) {
  return route_bits(link) | route_bits(link) << 9 | (1u | broadcast_links << 1) << 18;
}

// The square 0 -L0:L0- 1 -L1:L0- 3 -L1:L1- 2 -L0:L1- 0, node i at position i,
// with broadcast trees that reach every node once.
class SquareDependencies : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) board.add_processor();
    board.join(0, 0, 1, 0);
    board.join(0, 1, 2, 0);
    board.join(1, 1, 3, 0);
    board.join(2, 1, 3, 1);
  }
  void program(const uint8_t (&next_link)[4][4]) {
    constexpr uint8_t kBroadcastLinks[4][4] = {
        {0x3, 0x2, 0x0, 0x0},
        {0x2, 0x3, 0x0, 0x1},
        {0x0, 0x0, 0x3, 0x0},
        {0x0, 0x0, 0x1, 0x3},
    };
    for (uint8_t x = 0; x < 4; ++x) {
      sim::RegisterFile& f0 = board.processor(x).f(0);
      for (uint8_t t = 0; t < 4; ++t) f0.poke(0x40 + 4 * t, route_word(next_link[x][t], kBroadcastLinks[x][t]));
      f0.poke_field(0x60, 2, 0, x);
      f0.poke_field(0x6C, 0, 0, 0);
    }
  }
  sim::Board board;
};

// | route | hops            | dependency                |
// | 0 > 3 | N0 L0, N1 L1    | N0 L0>N1 waits on N1 L1>N3 |
// | 3 > 0 | N3 L0, N1 L0    | N3 L0>N1 waits on N1 L0>N0 |
// | 1 > 2 | N1 L0, N0 L1    | N1 L0>N0 waits on N0 L1>N2 |
// | 2 > 1 | N2 L1, N3 L0    | N2 L1>N3 waits on N3 L0>N1 |
// The four form a chain N2>N3>N1>N0>N2 of channels that never closes.
TEST_F(SquareDependencies, DiagonalsThroughDifferentNodesLeaveNoCycle) {
  program({{kSelf, 0, 1, 0}, {0, kSelf, 0, 1}, {0, 1, kSelf, 1}, {0, 0, 1, kSelf}});
  ASSERT_TRUE(board.check_routing().ok());
  const sim::DependencyVerdict verdict = board.check_channel_dependencies();
  EXPECT_TRUE(verdict.determined);
  EXPECT_TRUE(verdict.request_cycle.empty()) << sim::cycle_text(verdict.request_cycle);
  EXPECT_TRUE(verdict.response_cycle.empty()) << sim::cycle_text(verdict.response_cycle);
  EXPECT_TRUE(verdict.acyclic());
}

// Every diagonal turns the same way round the square, 0 > 1 > 3 > 2 > 0:
// 0 > 3 through 1, 1 > 2 through 3, 3 > 0 through 2, 2 > 1 through 0.
TEST_F(SquareDependencies, DiagonalsAllTurningOneWayCloseACycle) {
  program({{kSelf, 0, 1, 0}, {0, kSelf, 1, 1}, {0, 0, kSelf, 1}, {1, 0, 1, kSelf}});
  ASSERT_TRUE(board.check_routing().ok());
  const sim::DependencyVerdict verdict = board.check_channel_dependencies();
  EXPECT_TRUE(verdict.determined);
  EXPECT_FALSE(verdict.acyclic());
  const std::string expected = "N0 L0>N1, N1 L1>N3, N3 L1>N2, N2 L0>N0";
  EXPECT_EQ(sim::cycle_text(verdict.request_cycle), expected);
  EXPECT_EQ(sim::cycle_text(verdict.response_cycle), expected);
}

TEST_F(SquareDependencies, NotDeterminedWhenARouteDoesNotArrive) {
  program({{kSelf, 0, 1, 0}, {0, kSelf, 0, 1}, {0, 1, kSelf, 1}, {0, 0, 1, kSelf}});
  board.processor(2).f(0).poke(0x40 + 4 * 1, route_word(2, 0));  // node 2's link 2 leads nowhere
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
