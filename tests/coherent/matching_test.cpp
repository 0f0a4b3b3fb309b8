// Topology matching on model boards: every catalogue shape found under a
// scrambled physical numbering, the mapping chosen, route registers worked
// out by hand for a few, the routing oracle for all; host lists without a
// fitting graph, and host graphs that cannot be turned into routes.
#include "coherent/coherent.h"
#include "coherent/coherent_fixture.h"

namespace coherent_test {
namespace {

using Edges = std::vector<std::pair<int, int>>;

struct Route {
  uint8_t node, target;
  uint32_t word;
};

struct ShapeCase {
  const char* name;
  int nodes;
  Edges edges;                 // between the node numbers discovery gives
  std::vector<uint8_t> perm;   // the smallest mapping onto the graph that fits
  std::vector<Route> by_hand;  // a few routing words worked out by hand
};

Edges all_pairs(int n) {
  Edges edges;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) edges.push_back({a, b});
  return edges;
}

std::vector<uint8_t> identity(int n) {
  std::vector<uint8_t> perm;
  for (int i = 0; i < n; ++i) perm.push_back(static_cast<uint8_t>(i));
  return perm;
}

// Physical positions in reverse of the node numbers: the boot processor is
// the last one added. Links follow wire(): one neighbour on link 7, two on 4
// and 7, three on 4, 6 and 7, and so on, lowest link to the lowest number.
//
// Words worked out by hand (family 10h: request bit 1 + L, response bit
// 9 + 1 + L, broadcast bit 18 for the node itself and 19 + L for link L):
// - one node: entries 0 and 1 to itself, 0x40201;
// - two nodes over link 7 at both ends: to the other node 0x100 | 0x20000 |
//   0x40000 = 0x60100; to itself, broadcasts out on link 7 (bit 26):
//   0x4040201;
// - graph 14, node 0 (links 4 to node 1, 7 to node 2): entry for node 3 is
//   cell (0, 3), requests through node 2 (link 7, 0x100), responses through
//   node 1 (link 4, 0x4000): 0x44100; entry for itself, broadcasts out on
//   links 4 and 7 (bits 23, 26): 0x4840201.
// - the ladder from its node 2 (graph node 2 is the boot processor): the
//   four mappings of the ladder's symmetries are (2,4,0,3,5,6,1,7),
//   (3,5,1,2,4,7,0,6), (5,3,7,4,2,1,6,0), (4,2,6,5,3,0,7,1); the first is kept.
std::vector<ShapeCase> shape_cases() {
  return {
      {"SingleNode", 1, {}, {0}, {{0, 0, 0x40201}, {0, 1, 0x40201}}},
      {"Pair", 2, {{0, 1}}, {0, 1}, {{0, 0, 0x4040201}, {0, 1, 0x60100}, {1, 0, 0x60100}, {1, 1, 0x4040201}}},
      {"ChainFromALeaf", 3, {{0, 1}, {1, 2}}, {1, 0, 2}, {}},
      {"Triangle", 3, {{0, 1}, {0, 2}, {1, 2}}, {0, 1, 2}, {}},
      {"ChainOfFourFromALeaf", 4, {{0, 1}, {1, 2}, {2, 3}}, {2, 0, 1, 3}, {}},
      {"StarFromTheCentre", 4, {{0, 1}, {0, 2}, {0, 3}}, {2, 0, 1, 3}, {}},
      {"StarFromALeaf", 4, {{0, 1}, {1, 2}, {1, 3}}, {0, 2, 1, 3}, {}},
      {"TriangleWithTailFromTheTail", 4, {{0, 1}, {1, 2}, {1, 3}, {2, 3}}, {3, 1, 0, 2}, {}},
      {"Square", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {0, 1, 2, 3}, {}},
      {"SquareWithDiagonalFromTheDiagonal", 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}}, {1, 0, 2, 3}, {}},
      {"FullyConnected4", 4, all_pairs(4), identity(4), {}},
      {"FullyConnected5", 5, all_pairs(5), identity(5), {}},
      {"FullyConnected6", 6, all_pairs(6), identity(6), {}},
      {"FullyConnected7", 7, all_pairs(7), identity(7), {}},
      {"FullyConnected8", 8, all_pairs(8), identity(8), {}},
      {"CrossedLadder",
       8,
       {{0, 1}, {0, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 7}},
       identity(8),
       {{0, 3, 0x44100}, {0, 0, 0x4840201}}},
      {"LadderFromTheMiddle",
       8,
       {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {2, 6}, {3, 4}, {3, 6}, {4, 7}, {5, 7}},
       {2, 4, 0, 3, 5, 6, 1, 7},
       {}},
  };
}

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class ShapeTest : public CoherentTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, MatchesItsGraphAndRoutesEveryPair) {
  const ShapeCase& c = GetParam();
  std::vector<int> position;
  for (int d = 0; d < c.nodes; ++d) position.push_back(c.nodes - 1 - d);
  build(position, wire(c.nodes, c.edges));
  run();
  EXPECT_EQ(event_codes(), std::vector<uint32_t>(c.nodes - 1, 0x1004));
  ASSERT_EQ(state.last_node, c.nodes - 1);
  EXPECT_EQ(state.link_count, c.edges.size());
  EXPECT_EQ(std::vector<uint8_t>(state.perm, state.perm + c.nodes), c.perm);
  for (uint8_t d = 0; d < c.nodes; ++d) {
    EXPECT_EQ(board.position_of_node(d), position[d]) << "node " << int{d};
    if (c.nodes < 8) {
      EXPECT_EQ(route(d, c.nodes), kSelfRoute10h) << "node " << int{d} << ": the last probe target";
    }
  }
  for (const Route& r : c.by_hand) {
    EXPECT_EQ(route(r.node, r.target), r.word) << "node " << int{r.node} << " target " << int{r.target};
  }
  expect_clean_routing();
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ShapeTest, ::testing::ValuesIn(shape_cases()),
                         [](const ::testing::TestParamInfo<ShapeCase>& row) { return std::string(row.param.name); });

using MatchingTest = CoherentTest;

// Node 0's link 1 and link 3 both reach node 1 (its links 4 and 2); the
// first recorded pair, (0, 1)-(1, 4), carries every route:
//   node 0 -> 0: broadcasts out on link 1 (bit 20): 0x140201
//   node 0 -> 1: link 1 (0x4, 0x800) with the self broadcast: 0x40804
//   node 1 -> 0: link 4 (0x20, 0x4000): 0x44020
//   node 1 -> 1: broadcasts out on link 4 (bit 23): 0x840201
// and the broadcast bits of the second links (node 0 bit 22, node 1 bit 21)
// are never set.
TEST_F(MatchingTest, SecondLinkBetweenTwoNodesCarriesNoRoute) {
  build({0, 1}, {{0, 1, 1, 4}, {0, 3, 1, 2}});
  run();
  EXPECT_EQ(route(0, 0), 0x140201u);
  EXPECT_EQ(route(0, 1), 0x40804u);
  EXPECT_EQ(route(1, 0), 0x44020u);
  EXPECT_EQ(route(1, 1), 0x840201u);
  EXPECT_EQ(route(0, 2), kSelfRoute10h);
  EXPECT_EQ(route(1, 2), kSelfRoute10h);
  expect_clean_routing();
}

// A host list without a two-node graph: 0x1001 with the discovered last_node,
// the fabric reduced to node 0, and not one route written after discovery's
// (node 0's probe and route to node 1, its route to node 1's probe target,
// node 1's route back over its link 0).
TEST_F(MatchingTest, HostListWithoutAGraphOfTheSizeReducesToNodeZero) {
  const uint8_t triangle[] = {3,    0x06, 0xFF, 0x00, 0x11, 0x00, 0x22, 0x00, 0x00, 0x05,
                              0xFF, 0x00, 0x22, 0x00, 0x00, 0x00, 0x11, 0x03, 0xFF};
  const uint8_t* const list[] = {triangle, nullptr};
  config.topology_list = list;
  build({0, 1}, {{0, 2, 1, 0}});
  run();
  EXPECT_EQ(events, (std::vector<Event>{{5, 0x1004, {4, 0, 2, 1}}, {2, 0x1001, {2, 1}}}));
  EXPECT_EQ(state.last_node, 0);
  EXPECT_EQ(state.link_count, 0);
  EXPECT_TRUE(node(0).routing_enabled());
  EXPECT_EQ(f0_writes(0x40, 0x5C),
            (std::vector<Write>{{0, 0x44, 0x1008}, {0, 0x44, 0x1008}, {0, 0x48, 0x1008}, {1, 0x40, 0x402}}));
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// Host graphs that cannot be turned into routes are passed over. The fabric
// is the chain 0-1-2 (node 0's link 2 to node 1's link 5, node 1's link 1 to
// node 2's link 3); the host list holds a faulty copy of the chain graph
// 1-0-2 and then a good one. Each faulty copy also lacks one broadcast bit
// of cell (0, 1) (graph node 0 forwarding node 1's broadcasts to node 2), so
// that routes taken from it would show in node 1's entry for node 0: 0x048040
// instead of 0x148040 (link 5 for requests and responses, forwarding on
// link 1). The good graph gives the words of the chain:
//   node 2: 0x42010, 0x42010, 0x440201    node 1: 0x148040, 0x1140201, 0x1040804
//   node 0: 0x240201, 0x41008, 0x41008
struct FaultyGraphCase {
  const char* name;
  int byte;  // byte of the chain graph changed, besides the marker; -1 none
  uint8_t value;
};

// clang-format off
const std::vector<uint8_t> kChainGraph = {
    3,
    0x06, 0xFF, 0x04, 0x11, 0x02, 0x22,
    0x00, 0x00, 0x01, 0xFF, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0xFF,
};
// clang-format on
constexpr int cell_byte(int a, int b, int which) { return 1 + 2 * (a * 3 + b) + which; }

void PrintTo(const FaultyGraphCase& c, std::ostream* out) { *out << c.name; }

class FaultyGraphTest : public CoherentTest, public ::testing::WithParamInterface<FaultyGraphCase> {
 protected:
  void build_chain() { build({0, 1, 2}, {{0, 2, 1, 5}, {1, 1, 2, 3}}); }
  std::vector<uint8_t> faulty() const {
    std::vector<uint8_t> graph = kChainGraph;
    graph[cell_byte(0, 1, 0)] = 0x00;  // the marker
    if (GetParam().byte >= 0) graph[GetParam().byte] = GetParam().value;
    return graph;
  }
};

TEST_P(FaultyGraphTest, IsPassedOverForTheNextGraph) {
  std::vector<uint8_t> bad = faulty();
  const uint8_t* const list[] = {bad.data(), kChainGraph.data(), nullptr};
  config.topology_list = list;
  build_chain();
  run();
  const bool marker_only = GetParam().byte < 0;
  EXPECT_EQ(event_codes(), (std::vector<uint32_t>{0x1004, 0x1004}));
  EXPECT_EQ(route(1, 0), marker_only ? 0x048040u : 0x148040u);
  if (marker_only) return;  // the control row: a usable graph is used, even a poor one
  const uint32_t words[3][3] = {
      {0x240201, 0x41008, 0x41008}, {0x148040, 0x1140201, 0x1040804}, {0x42010, 0x42010, 0x440201}};
  for (uint8_t n = 0; n < 3; ++n) {
    for (uint8_t t = 0; t < 3; ++t) {
      EXPECT_EQ(route(n, t), words[n][t]) << "node " << int{n} << " target " << int{t};
    }
  }
  expect_clean_routing();
}

class LoneFaultyGraphTest : public FaultyGraphTest {};

TEST_P(LoneFaultyGraphTest, LeavesNoGraphThatFits) {
  std::vector<uint8_t> bad = faulty();
  const uint8_t* const list[] = {bad.data(), nullptr};
  config.topology_list = list;
  build_chain();
  run();
  EXPECT_EQ(event_codes(), (std::vector<uint32_t>{0x1004, 0x1004, 0x1001}));
  EXPECT_EQ(state.last_node, 0);
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

const FaultyGraphCase kFaultyGraphs[] = {
    {"BroadcastBitAtN", cell_byte(0, 0, 0), 0x0E},
    {"BroadcastToAnUnlinkedNode", cell_byte(1, 1, 0), 0x05},
    {"ResponseThroughAnUnlinkedNode", cell_byte(1, 2, 1), 0x20},
    {"RequestToTheRowsOwnNode", cell_byte(1, 2, 1), 0x01},
    {"RouteToANodeAtOrAboveN", cell_byte(2, 1, 1), 0x05},
    {"RouteToNodeFOffTheDiagonal", cell_byte(2, 1, 1), 0xF0},
};

std::string case_name(const ::testing::TestParamInfo<FaultyGraphCase>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(HostGraphs, FaultyGraphTest,
                         ::testing::Values(FaultyGraphCase{"MarkerOnly", -1, 0}, kFaultyGraphs[0], kFaultyGraphs[1],
                                           kFaultyGraphs[2], kFaultyGraphs[3], kFaultyGraphs[4], kFaultyGraphs[5]),
                         case_name);
INSTANTIATE_TEST_SUITE_P(HostGraphs, LoneFaultyGraphTest, ::testing::ValuesIn(kFaultyGraphs), case_name);

// The chain graph with the row's own node added to every broadcast mask, as
// the graph format allows: the only graph of the list, it is used, and every
// word written is the chain's (the route writer adds the node itself anyway).
TEST_F(MatchingTest, HostGraphWithEachRowsOwnBroadcastBitIsUsedAsWithout) {
  std::vector<uint8_t> graph = kChainGraph;
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) graph[cell_byte(a, b, 0)] |= static_cast<uint8_t>(1u << a);
  }
  const uint8_t* const list[] = {graph.data(), nullptr};
  config.topology_list = list;
  build({0, 1, 2}, {{0, 2, 1, 5}, {1, 1, 2, 3}});
  run();
  EXPECT_EQ(event_codes(), (std::vector<uint32_t>{0x1004, 0x1004}));
  const uint32_t words[3][3] = {
      {0x240201, 0x41008, 0x41008}, {0x148040, 0x1140201, 0x1040804}, {0x42010, 0x42010, 0x440201}};
  for (uint8_t n = 0; n < 3; ++n) {
    for (uint8_t t = 0; t < 3; ++t) EXPECT_EQ(route(n, t), words[n][t]) << "node " << int{n} << " target " << int{t};
  }
  expect_clean_routing();
}

// Graphs whose N is 0 or above 8 are one byte long here: passing over them
// must not read beyond N.
TEST_F(MatchingTest, GraphsOfNoUsableSizeArePassedOverUnread) {
  const std::vector<uint8_t> none = {0}, nine = {9}, huge = {0xFF};
  const uint8_t* const list[] = {none.data(), nine.data(), huge.data(), kChainGraph.data(), nullptr};
  config.topology_list = list;
  build({0, 1, 2}, {{0, 2, 1, 5}, {1, 1, 2, 3}});
  run();
  EXPECT_EQ(event_codes(), (std::vector<uint32_t>{0x1004, 0x1004}));
  EXPECT_EQ(route(1, 0), 0x148040u);
  expect_clean_routing();
}

// The write order of matching, on a record that only logs: a fully connected
// fabric of N nodes in which node a reaches node b over its link b, so that
// every graph node is its discovered node and every link number is the node
// it leads to. Graph cell (a, a) broadcasts to every other node, cell (a, b)
// routes straight to b:
//   entry (s, s): request and response 0xF, broadcast links = every b != s;
//   entry (s, r): request and response link r, no broadcast link;
// nodes from N - 1 down to 0, targets 0 to N - 1, then target N to the node
// itself while N is below the eight route entries; never target 8.
std::vector<FullRoute> g_full_routes;
int g_routing_enabled = 0;

FABRIC_INTERNAL_CALL void log_full_route(unsigned node, unsigned target, unsigned request, unsigned response,
                                         uint32_t broadcast, const fabric::FamilyOps*) {
  g_full_routes.push_back({static_cast<uint8_t>(node), static_cast<uint8_t>(target), static_cast<uint8_t>(request),
                           static_cast<uint8_t>(response), broadcast});
}
FABRIC_INTERNAL_CALL void log_enable_routing(unsigned, const fabric::FamilyOps*) { ++g_routing_enabled; }

TEST(MatchingOrder, NodesFromTheTopTargetsUpwardsThenTheLastProbeTarget) {
  for (uint8_t n : {4, 8}) {
    SCOPED_TRACE("nodes " + std::to_string(n));
    PlatformConfig config{};
    fabric::FamilyOps ops{};
    ops.max_nodes = 8;
    ops.write_full_route = log_full_route;
    ops.enable_routing = log_enable_routing;
    fabric::FabricState state{};
    state.config = &config;
    state.ops = &ops;
    state.last_node = static_cast<uint8_t>(n - 1);
    for (uint8_t a = 0; a < n; ++a) {
      for (uint8_t b = 0; b < n; ++b) {
        if (a == b) continue;
        state.fabric_adjacency[a][b] = 1;
        if (a > b) continue;
        fabric::PortEntry& near = fabric::near_end(&state, state.link_count);
        fabric::PortEntry& far = fabric::far_end(&state, state.link_count);
        near = {};
        far = {};
        near.node = a;
        near.link = b;
        far.node = b;
        far.link = a;
        ++state.link_count;
      }
      state.fabric_degree[a] = static_cast<uint8_t>(n - 1);
    }
    g_full_routes.clear();
    g_routing_enabled = 0;
    fabric::match_topology(&state);

    std::vector<FullRoute> want;
    for (int s = n - 1; s >= 0; --s) {
      const uint8_t node = static_cast<uint8_t>(s);
      const uint32_t others = ((1u << n) - 1) & ~(1u << s);
      for (uint8_t r = 0; r < n; ++r) {
        want.push_back(r == node ? FullRoute{node, r, 0xF, 0xF, others} : FullRoute{node, r, r, r, 0});
      }
      if (n < 8) want.push_back({node, n, 0xF, 0xF, 0});
    }
    EXPECT_EQ(g_full_routes, want);
    EXPECT_EQ(g_routing_enabled, 0) << "routing stays enabled as discovery left it";
    EXPECT_EQ(state.last_node, n - 1);
  }
}

}  // namespace
}  // namespace coherent_test
