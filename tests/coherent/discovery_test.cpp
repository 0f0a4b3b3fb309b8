// Coherent discovery on model boards: numbering by exploration and link
// order, the recorded pairs and adjacency, the links it leaves alone, the
// order of its route writes, and the three ways it gives up.
#include "coherent/coherent.h"
#include "coherent/coherent_fixture.h"

namespace coherent_test {
namespace {

using sim::nb_regs::kDiscoveryToken;
using sim::nb_regs::kNodeCount;
using sim::nb_regs::kNodeId;

constexpr uint8_t kFill = 0xAB;  // the uncleared frame's pattern

sim::ProcessorSpec family_0fh() {
  sim::ProcessorSpec params;
  params.family = sim::Family::k0Fh;
  params.model = 4;
  return params;
}

void expect_port(const fabric::PortEntry& port, uint8_t node, uint8_t link) {
  EXPECT_EQ(port.kind, fabric::kPortProcessor);
  EXPECT_EQ(port.node, node);
  EXPECT_EQ(port.link, link);
  EXPECT_EQ(port.host_link, kFill) << "discovery sets kind, link and node only";
  EXPECT_EQ(port.regang, kFill);
}

int total_degree(const fabric::FabricState& state) {
  int sum = 0;
  for (uint8_t d : state.fabric_degree) sum += d;
  return sum;
}

using DiscoveryTest = CoherentTest;

TEST_F(DiscoveryTest, SingleProcessorNumbersItselfAndPostsNothing) {
  build({0}, {});
  run();
  EXPECT_EQ(state.last_node, 0);
  EXPECT_EQ(state.link_count, 0);
  EXPECT_EQ(node(0).node_id(), 0);
  EXPECT_TRUE(node(0).routing_enabled());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// Node 0's link 3 reaches the other processor first; its link 5 reaches it
// again, reads token 1 and is recorded as a second pair. Exploring node 1
// finds both of its links already recorded.
TEST_F(DiscoveryTest, TwoLinksToOneProcessorMakeTwoPairsAndOneNeighbour) {
  build({1, 0}, {{0, 3, 1, 6}, {0, 5, 1, 2}});
  run();
  EXPECT_EQ(events, (std::vector<Event>{{5, 0x1004, {4, 0, 3, 1}}}));
  EXPECT_EQ(state.last_node, 1);
  ASSERT_EQ(state.link_count, 2);
  expect_port(state.ports[0], 0, 3);
  expect_port(state.ports[1], 1, 6);
  expect_port(state.ports[2], 0, 5);
  expect_port(state.ports[3], 1, 2);
  EXPECT_EQ(state.fabric_degree[0], 1);
  EXPECT_EQ(state.fabric_degree[1], 1);
  EXPECT_EQ(total_degree(state), 2);
  EXPECT_EQ(state.fabric_adjacency[0][1], 1);
  EXPECT_EQ(state.fabric_adjacency[1][0], 1);
  EXPECT_EQ(board.position_of_node(1), 0);
  expect_clean_routing();
}

// A port table already holding 63 pairs (from earlier steps, as far as
// discovery can tell): node 0's link 3 reaches a new processor, which is
// numbered and recorded as the 64th pair; its link 5 reaches it again, and
// with the table full 0x1002 (node 0, link 5, far node 1, last_node 1,
// max_links 8) ends discovery, keeping what was found.
TEST_F(DiscoveryTest, SixtyFifthPairIsRefusedAfterItsNodeIsNumbered) {
  build({0, 1}, {{0, 3, 1, 6}, {0, 5, 1, 2}});
  fabric::fill_bytes(&state, 0xAB, sizeof state);
  ASSERT_TRUE(fabric::select_family_ops(0, &ops));
  state.config = &config;
  state.ops = &ops;
  state.node_limit = ops.max_nodes;
  state.last_node = 0;
  state.link_count = 63;
  fabric::fill_bytes(state.fabric_degree, 0, sizeof state.fabric_degree);
  fabric::fill_bytes(state.fabric_adjacency, 0, sizeof state.fabric_adjacency);
  fabric::discover_coherent(&state);
  EXPECT_EQ(events, (std::vector<Event>{{5, 0x1004, {4, 0, 3, 1}}, {2, 0x1002, {6, 0, 5, 1, 1, 8}}}));
  EXPECT_EQ(state.link_count, 64);
  EXPECT_EQ(state.last_node, 1);
  expect_port(state.ports[126], 0, 3);
  expect_port(state.ports[127], 1, 6);
  EXPECT_EQ(state.fabric_degree[0], 1);
  EXPECT_FALSE(node(1).routing_enabled()) << "discovery ended before node 1 was explored";
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// Ring 0-A-C-B-0 with A at position 3, B at 2, C at 1: node 0's link 2 (to A)
// comes before its link 5 (to B), so A is node 1 and B node 2; C is found
// from node 1 and becomes node 3; node 2's link to C reads token 3.
TEST_F(DiscoveryTest, RingIsNumberedByExplorationAndLinkOrder) {
  build({0, 3, 2, 1}, {{0, 2, 1, 1}, {0, 5, 2, 0}, {1, 0, 3, 3}, {2, 2, 3, 6}});
  run();
  EXPECT_EQ(events,
            (std::vector<Event>{{5, 0x1004, {4, 0, 2, 1}}, {5, 0x1004, {4, 0, 5, 2}}, {5, 0x1004, {4, 1, 0, 3}}}));
  ASSERT_EQ(state.link_count, 4);
  const uint8_t expected[8][2] = {{0, 2}, {1, 1}, {0, 5}, {2, 0}, {1, 0}, {3, 3}, {2, 2}, {3, 6}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    expect_port(state.ports[i], expected[i][0], expected[i][1]);
  }
  for (uint8_t n = 0; n < 4; ++n) {
    EXPECT_EQ(state.fabric_degree[n], 2);
    EXPECT_EQ(board.position_of_node(n), positions[n]);
  }
  expect_clean_routing();
}

// The routing writes of a chain 0-1-2 (node 0's link 2 to node 1's link 5,
// node 1's link 1 to node 2's link 3), family 10h words:
//   discovery, write_route(n, t, l): 0x201 << (l + 1): link 2 0x1008, link 5
//   0x8040, link 1 0x804, link 3 0x2010;
//   node 1 explored: node 0's routes to 1 and 2, node 1's route back to 0,
//   node 1's probe of link 1; node 2 explored: its path 0 -> 1 for targets 2
//   and 3, then its route back to 0 over link 3;
//   matching on the chain graph 1-0-2, perm (1, 0, 2), nodes 2, 1, 0, each
//   for targets 0, 1, 2 and then 3 (to itself, 0x40201):
//     node 2 -> 0 and 1 over link 3: 0x10 | 0x2000 | self broadcast 0x40000;
//     node 2 -> 2: its broadcasts out on link 3 (bit 22): 0x440201;
//     node 1 -> 0: link 5 (0x40, 0x8000), forwarding 0's broadcasts on link 1
//       (bit 20): 0x148040;
//     node 1 -> 1: broadcasts out on links 5 and 1 (bits 24, 20): 0x1140201;
//     node 1 -> 2: link 1 (0x4, 0x800), forwarding on link 5: 0x1040804;
//     node 0 -> 0: broadcasts out on link 2 (bit 21): 0x240201;
//     node 0 -> 1 and 2: link 2 (0x8, 0x1000): 0x41008.
TEST_F(DiscoveryTest, RouteWritesGoFromNodeZeroOutwardsThenMatchingFromTheTop) {
  build({2, 0, 1}, {{0, 2, 1, 5}, {1, 1, 2, 3}});
  run();
  const std::vector<Write> expected = {
      {0, 0x44, 0x1008},                                                                  // node 0 probes link 2
      {0, 0x44, 0x1008},   {0, 0x48, 0x1008},    {1, 0x40, 0x8040},                       // node 1 opened
      {1, 0x48, 0x804},                                                                   // node 1 probes link 1
      {0, 0x48, 0x1008},   {1, 0x48, 0x804},     {0, 0x4C, 0x1008},    {1, 0x4C, 0x804},  // node 2 opened
      {2, 0x40, 0x2010},   {2, 0x40, 0x42010},   {2, 0x44, 0x42010},   {2, 0x48, 0x440201}, {2, 0x4C, 0x40201},
      {1, 0x40, 0x148040}, {1, 0x44, 0x1140201}, {1, 0x48, 0x1040804}, {1, 0x4C, 0x40201},  {0, 0x40, 0x240201},
      {0, 0x44, 0x41008},  {0, 0x48, 0x41008},   {0, 0x4C, 0x40201},
  };
  EXPECT_EQ(f0_writes(0x40, 0x5C), expected);
  expect_clean_routing();
}

// The host skips node 0's link 1, which leads to a third processor: that one
// is never reached, and the skipped link's registers are never touched.
TEST_F(DiscoveryTest, LinkSkippedByTheHostIsLeftAlone) {
  build({0, 1, 2}, {{0, 6, 1, 0}, {0, 1, 2, 0}});
  std::vector<std::pair<int, int>> asked;
  skip_link = [&](uint8_t n, uint8_t l) {
    asked.push_back({n, l});
    return n == 0 && l == 1;
  };
  run();
  std::vector<std::pair<int, int>> every_link;
  for (int n = 0; n < 2; ++n)
    for (int l = 0; l < 8; ++l) every_link.push_back({n, l});
  EXPECT_EQ(asked, every_link);
  EXPECT_EQ(events, (std::vector<Event>{{5, 0x1004, {4, 0, 6, 1}}}));
  EXPECT_EQ(state.last_node, 1);
  EXPECT_EQ(state.link_count, 1);
  for (const sim::Access& a : board.cfg_accesses()) {
    EXPECT_NE(a.where, 0xC00A4u) << "link 1 control of node 0";
    EXPECT_NE(a.where, 0xC00B8u) << "link 1 type of node 0";
  }
  EXPECT_FALSE(board.processor(2).routing_enabled());
  expect_clean_routing();
}

// Node 0's link 0 shows a Link Failure that does not clear (at both ends):
// the processor is reached over link 3 instead, and no event is posted.
TEST_F(DiscoveryTest, FailedLinkIsSkipped) {
  sim::ProcessorSpec params;
  params.links[0].failure = sim::LinkFailure::kSticks;
  build({0, 1}, {{0, 0, 1, 0}, {0, 3, 1, 7}}, {params, params});
  run();
  EXPECT_EQ(events, (std::vector<Event>{{5, 0x1004, {4, 0, 3, 1}}}));
  ASSERT_EQ(state.link_count, 1);
  expect_port(state.ports[0], 0, 3);
  expect_port(state.ports[1], 1, 7);
  ASSERT_FALSE(f0_writes(0x40, 0x5C).empty());
  EXPECT_EQ(f0_writes(0x40, 0x5C).front(), (Write{0, 0x44, 0x2010})) << "the first probe uses link 3";
  expect_clean_routing();
}

// Node 0 explores link 1 (to node 1) and node 1 its link 4, to a processor
// whose capacity field 2 means two nodes: node_limit drops to 2 while
// last_node is raised to 2. Discovery is abandoned without link stop; node 0's
// adjacency stays recorded, so no one-node graph fits either.
TEST_F(DiscoveryTest, NewProcessorOfSmallerCapacityAbandonsDiscovery) {
  sim::ProcessorSpec small;
  small.capacity_field = 2;
  build({0, 1, 2}, {{0, 1, 1, 0}, {1, 4, 2, 7}}, {{}, {}, small});
  run();
  EXPECT_EQ(events, (std::vector<Event>{{5, 0x1004, {4, 0, 1, 1}}, {2, 0x1005, {5, 1, 4, 2, 2}}, {2, 0x1001, {2, 0}}}));
  EXPECT_EQ(state.node_limit, 2);
  EXPECT_EQ(state.last_node, 0);
  EXPECT_EQ(state.link_count, 0);
  EXPECT_EQ(state.fabric_degree[0], 1);
  for (uint8_t t = 0; t < 8; ++t) EXPECT_EQ(route(0, t), kSelfRoute10h) << "target " << int{t};
  EXPECT_EQ(f0_field(2, kNodeId, kDiscoveryToken), 0u) << "the refused processor gets no token";
  EXPECT_EQ(link_control(0, 1) & 0xC0, 0u);
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// A processor of the other family: 0x1003, node 0 back to routing everything
// to itself, and node 0's coherent link stopped (End Of Chain and Transmitter
// Off, bits 7:6 of link control) on family 0Fh only. The refused processor is
// left as it was. Nothing was recorded, so the one-node graph fits.
struct OtherFamilyCase {
  const char* name;
  sim::ProcessorSpec boot, other;
  uint32_t self_route;
  uint32_t stopped_bits;
};

void PrintTo(const OtherFamilyCase& c, std::ostream* out) { *out << c.name; }

class OtherFamilyTest : public CoherentTest, public ::testing::WithParamInterface<OtherFamilyCase> {};

TEST_P(OtherFamilyTest, AbandonsDiscoveryAndResetsNodeZero) {
  const OtherFamilyCase& c = GetParam();
  build({0, 1}, {{0, 1, 1, 0}}, {c.boot, c.other});
  run();
  EXPECT_EQ(events, (std::vector<Event>{{2, 0x1003, {4, 0, 1, 0}}}));
  EXPECT_EQ(state.last_node, 0);
  EXPECT_EQ(state.link_count, 0);
  EXPECT_EQ(total_degree(state), 0);
  for (uint8_t t = 0; t < 8; ++t) EXPECT_EQ(route(0, t), c.self_route) << "target " << int{t};
  EXPECT_EQ(link_control(0, 1) & 0xC0, c.stopped_bits);
  EXPECT_EQ(link_control(0, 0) & 0xC0, 0u) << "an unconnected link is not stopped";
  EXPECT_FALSE(node(1).routing_enabled());
  EXPECT_EQ(f0_field(1, kNodeId, kDiscoveryToken), 0u);
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

INSTANTIATE_TEST_SUITE_P(
    Families, OtherFamilyTest,
    ::testing::Values(OtherFamilyCase{"Family0FhBootProcessor", family_0fh(), {}, kSelfRoute0Fh, 0xC0},
                      OtherFamilyCase{"Family10hBootProcessor", {}, family_0fh(), kSelfRoute10h, 0x00}),
    [](const ::testing::TestParamInfo<OtherFamilyCase>& row) { return std::string(row.param.name); });

// A token this run never gave: an earlier call of the entry left the core
// total in those bits. The processor cannot be numbered and discovery is
// abandoned (0x1007 with the explored node, link, the token and last_node),
// before any pair or adjacency names the ghost node; node 0's links keep running.
// An earlier run of this module is what explains a token (node 0 then holds
// that run's node count and the same core bits): a token node 0 does not
// explain is refused all the same.
struct StaleTokenCase {
  const char* name;
  int chain_length;  // the stale processor is the last of the chain
  uint8_t token;
  std::vector<Event> events;
  int node0_core_bits = -1;  // >= 0: node 0 shows an earlier run of two nodes with these core bits
};

void PrintTo(const StaleTokenCase& c, std::ostream* out) { *out << c.name; }

class StaleTokenTest : public CoherentTest, public ::testing::WithParamInterface<StaleTokenCase> {};

TEST_P(StaleTokenTest, AbandonsDiscoveryWithoutRecordingTheGhost) {
  const StaleTokenCase& c = GetParam();
  std::vector<int> order;
  std::vector<FabricLink> links;
  for (int n = 0; n < c.chain_length; ++n) order.push_back(n);
  for (int n = 0; n + 1 < c.chain_length; ++n)
    links.push_back({static_cast<uint8_t>(n), 2, static_cast<uint8_t>(n + 1), 5});
  build(order, links);
  const uint8_t stale = static_cast<uint8_t>(c.chain_length - 1);
  node(stale).f(0).poke_field(kNodeId, kDiscoveryToken.hi, kDiscoveryToken.lo, c.token);
  if (c.node0_core_bits >= 0) {
    node(0).f(0).poke_field(kNodeId, kNodeCount.hi, kNodeCount.lo, 1);
    node(0).f(0).poke_field(kNodeId, kDiscoveryToken.hi, kDiscoveryToken.lo, static_cast<uint32_t>(c.node0_core_bits));
  }
  run();
  EXPECT_EQ(events, c.events);
  EXPECT_EQ(state.last_node, 0);
  EXPECT_EQ(state.link_count, 0);
  EXPECT_EQ(total_degree(state), c.chain_length > 2 ? 2 : 0) << "only the 0-1 link may be in the tables";
  for (uint8_t a = 0; a < 8; ++a) {
    for (uint8_t b = 0; b < 8; ++b) {
      EXPECT_EQ(state.fabric_adjacency[a][b], (a + b == 1 && c.chain_length > 2) ? 1 : 0) << int{a} << "," << int{b};
    }
  }
  for (uint8_t t = 0; t < 8; ++t) EXPECT_EQ(route(0, t), kSelfRoute10h) << "target " << int{t};
  EXPECT_EQ(f0_field(stale, kNodeId, kDiscoveryToken), c.token) << "the stale processor is left as it was";
  EXPECT_FALSE(node(stale).routing_enabled());
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, StaleTokenTest,
    ::testing::Values(StaleTokenCase{"TokenBeyondTheTables", 2, 9, {{2, 0x1007, {5, 0, 2, 9, 0}}}},
                      StaleTokenCase{"TokenNodeZeroDoesNotExplain", 2, 9, {{2, 0x1007, {5, 0, 2, 9, 0}}}, 7},
                      StaleTokenCase{"HighestToken", 2, 15, {{2, 0x1007, {5, 0, 2, 15, 0}}}},
                      StaleTokenCase{"TokenAboveLastNodeFromNodeOne",
                                     3,
                                     3,
                                     {{5, 0x1004, {4, 0, 2, 1}}, {2, 0x1007, {5, 1, 2, 3, 1}}, {2, 0x1001, {2, 0}}}}),
    [](const ::testing::TestParamInfo<StaleTokenCase>& row) { return std::string(row.param.name); });

// An earlier run that ended with node 0 alone left discovery's numbers on
// the processors it reached: met again in the same order, each holds the
// number this run gives next and is numbered as new, so the run ends as the
// earlier one did.
TEST_F(DiscoveryTest, TokenThatIsTheNextNumberIsTakenAsNew) {
  build({0, 1, 2}, {{0, 2, 1, 5}, {1, 2, 2, 5}});
  node(1).f(0).poke_field(kNodeId, kDiscoveryToken.hi, kDiscoveryToken.lo, 1);
  node(2).f(0).poke_field(kNodeId, kDiscoveryToken.hi, kDiscoveryToken.lo, 2);
  run();
  EXPECT_EQ(events, (std::vector<Event>{{5, 0x1004, {4, 0, 2, 1}}, {5, 0x1004, {4, 1, 2, 2}}}));
  EXPECT_EQ(state.last_node, 2);
  EXPECT_EQ(state.link_count, 2);
  expect_clean_routing();
}

// Eight nodes (the ladder with crossed middle, numbered as the graph is) and
// a ninth coherent link on node 7 that leads nowhere numbered: node 7 has no
// probe target, so the link is left alone and no route entry beyond target 7
// is written; F0 0x60, right behind the eight entries, keeps node ID 7 in
// every write it gets.
TEST_F(DiscoveryTest, UnrecordedLinkOfNodeSevenIsLeftAlone) {
  const std::vector<std::pair<int, int>> edges = {{0, 1}, {0, 2}, {1, 3}, {2, 4}, {2, 5},
                                                  {3, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 7}};
  std::vector<sim::ProcessorSpec> specs(8);
  specs[7].links[6].type_flags = 0x03;  // reads as a coherent link, connected and initialised
  build({0, 1, 2, 3, 4, 5, 6, 7}, wire(8, edges), specs);
  run();
  EXPECT_EQ(event_codes(), std::vector<uint32_t>(7, 0x1004));
  EXPECT_EQ(state.last_node, 7);
  EXPECT_EQ(state.link_count, 10);
  EXPECT_EQ(state.fabric_degree[7], 2);
  for (const Write& w : f0_writes(0x60, 0x60)) {
    if (w.node == 7) {
      EXPECT_EQ(w.value & 7, 7u) << w;
    }
  }
  EXPECT_EQ(board.position_of_node(7), 7);
  expect_clean_routing();
}

}  // namespace
}  // namespace coherent_test
