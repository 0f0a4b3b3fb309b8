// Topology graphs generated for a fabric's shape, in the module's graph format.
#include "topology/topology_generator.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "coherent/topology_catalogue.h"

namespace topology {
namespace {

// A catalogue graph in the byte format, cell by cell through the module's
// accessors: the fully connected ones are kept as their node count alone.
std::vector<uint8_t> builtin(int index) {
  const fabric::TopologyGraph g = fabric::builtin_topologies()[index];
  const unsigned n = fabric::graph_node_count(g);
  std::vector<uint8_t> bytes{static_cast<uint8_t>(n)};
  for (unsigned a = 0; a < n; ++a) {
    for (unsigned b = 0; b < n; ++b) {
      bytes.push_back(fabric::graph_broadcast_mask(g, a, b));
      bytes.push_back(
          static_cast<uint8_t>(fabric::graph_response_route(g, a, b) << 4 | fabric::graph_request_route(g, a, b)));
    }
  }
  return bytes;
}

std::vector<Link> fully_connected(int n) {
  std::vector<Link> links;
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) links.push_back({a, b});
  }
  return links;
}

std::vector<Link> ring(int n) {
  std::vector<Link> links;
  for (int a = 0; a < n; ++a) links.push_back({a, (a + 1) % n});
  return links;
}

// Where every shortest path and every breadth-first tree is unique (fully
// connected shapes, and the chains, the star and the triangle with a tail of
// the catalogue), there is only one graph to make: the catalogue's, byte for byte.
TEST(TopologyGenerator, UniqueShortestPathsGiveTheCataloguesGraph) {
  struct Case {
    int index;
    int nodes;
    std::vector<Link> links;
  } cases[] = {
      {0, 1, {}},
      {1, 2, fully_connected(2)},
      {2, 3, {{0, 1}, {0, 2}}},
      {3, 3, fully_connected(3)},
      {4, 4, {{0, 1}, {0, 2}, {1, 3}}},
      {5, 4, {{0, 2}, {1, 2}, {2, 3}}},
      {6, 4, {{0, 1}, {0, 2}, {1, 2}, {1, 3}}},
      {9, 4, fully_connected(4)},
      {10, 5, fully_connected(5)},
      {11, 6, fully_connected(6)},
      {12, 7, fully_connected(7)},
      {13, 8, fully_connected(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("graph " + std::to_string(c.index));
    const GeneratedGraph g = generate_topology(c.nodes, c.links);
    EXPECT_EQ(g.bytes, builtin(c.index));
    EXPECT_FALSE(g.updown_root.has_value());
    EXPECT_TRUE(g.dependencies.acyclic());
  }
}

// A ring of five has one shortest path between any two nodes, and they all
// turn the same way: 0>1>2, 1>2>3, ... close the cycle 0>1>2>3>4>0. Up*/down*
// over the tree from node 0 ranks 0, 1, 4, 2, 3 (depth, then number); the
// links 0-1, 0-4, 1-2, 4-3 and 2-3 go down from the first named. 4>3>2 would
// go down then up, so 4 reaches 2 through 0 and 1; 2>3>4 likewise, so 2
// reaches 4 through 1 and 0. Every root gives two such routes; the first wins.
TEST(TopologyGenerator, FiveNodeRingFallsBackToUpDownRoutes) {
  const GeneratedGraph g = generate_topology(5, ring(5));
  ASSERT_TRUE(g.updown_root.has_value());
  EXPECT_EQ(*g.updown_root, 0);
  ASSERT_EQ(g.longer.size(), 2u);
  EXPECT_EQ(g.longer[0].from, 2);
  EXPECT_EQ(g.longer[0].to, 4);
  EXPECT_EQ(g.longer[0].hops, 3);
  EXPECT_EQ(g.longer[0].shortest, 2);
  EXPECT_EQ(g.longer[1].from, 4);
  EXPECT_EQ(g.longer[1].to, 2);
  EXPECT_EQ(g.longest_route(), 3);
  // Cell (a, b) routes byte at 2 + 2 x (5a + b): request and response to the same node.
  EXPECT_EQ(g.bytes[2 + 2 * (5 * 2 + 4)], 0x11);  // 2 > 4 starts towards 1
  EXPECT_EQ(g.bytes[2 + 2 * (5 * 4 + 2)], 0x00);  // 4 > 2 starts towards 0
  EXPECT_EQ(g.bytes[2 + 2 * (5 * 3 + 2)], 0x22);  // 3 > 2 goes up, direct
  EXPECT_TRUE(g.dependencies.acyclic());
}

// The same ring with shortest paths only, written by hand: the cycle is found.
TEST(TopologyGenerator, DependenciesOfAGraphFindTheRingsCycle) {
  std::vector<uint8_t> graph{5};
  for (int a = 0; a < 5; ++a) {
    for (int b = 0; b < 5; ++b) {
      const int d = (b - a + 5) % 5;
      const int next = d == 0 ? 0xF : d <= 2 ? (a + 1) % 5 : (a + 4) % 5;
      graph.push_back(0);
      graph.push_back(static_cast<uint8_t>(d == 0 ? 0xFF : next * 0x11));
    }
  }
  const sim::DependencyVerdict v = graph_dependencies(graph);
  ASSERT_TRUE(v.determined);
  EXPECT_EQ(sim::cycle_text(v.request_cycle), "N0 L1>N1, N1 L2>N2, N2 L3>N3, N3 L4>N4, N4 L0>N0");
  EXPECT_EQ(v.request_cycle, v.response_cycle);
}

// Several links between one pair are one adjacency.
TEST(TopologyGenerator, ParallelLinksAreOneAdjacency) {
  EXPECT_EQ(generate_topology(2, {{0, 1}, {1, 0}, {0, 1}}).bytes, builtin(1));
}

TEST(TopologyGenerator, RefusesWhatIsNoFabric) {
  EXPECT_THROW(generate_topology(0, {}), std::invalid_argument);
  EXPECT_THROW(generate_topology(9, ring(9)), std::invalid_argument);
  EXPECT_THROW(generate_topology(3, {{0, 1}}), std::invalid_argument);
  EXPECT_THROW(generate_topology(2, {{0, 2}}), std::invalid_argument);
  EXPECT_THROW(generate_topology(2, {{0, 1}, {1, 1}}), std::invalid_argument);
}

TEST(TopologyGenerator, FindsTheCatalogueGraphOfAShape) {
  EXPECT_EQ(builtin_graph_fitting(4, ring(4)), 7);  // a square numbered round the ring
  EXPECT_EQ(builtin_graph_fitting(5, fully_connected(5)), 10);
  EXPECT_EQ(builtin_graph_fitting(4, {{3, 0}, {3, 1}, {3, 2}}), 5);  // a star round node 3
  EXPECT_EQ(builtin_graph_fitting(8, {{0, 1}, {0, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 7}}),
            14);
  EXPECT_EQ(builtin_graph_fitting(8, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}),
            15);
  EXPECT_FALSE(builtin_graph_fitting(5, ring(5)).has_value());
}

// Follows every route and every broadcast of a generated graph cell by cell.
void expect_sound(const GeneratedGraph& g, const std::vector<std::vector<bool>>& linked) {
  const int n = g.nodes;
  ASSERT_EQ(g.bytes.size(), 1u + 2u * n * n);
  EXPECT_TRUE(fabric::graph_is_usable(g.bytes.data()));
  size_t longer = 0;
  for (int a = 0; a < n; ++a) {
    EXPECT_EQ(g.bytes[2 + 2 * (n * a + a)], 0xFF);
    for (int b = 0; b < n; ++b) {
      if (a == b) continue;
      const uint8_t first = g.bytes[2 + 2 * (n * a + b)];
      EXPECT_EQ(first & 0xF, first >> 4) << "requests and responses take the same route";
      EXPECT_EQ(linked[a][first & 0xF], true) << a << " > " << b << " starts on a link";
      EXPECT_EQ(fabric::graph_is_linked(g.bytes.data(), static_cast<uint8_t>(a), static_cast<uint8_t>(b)),
                linked[a][b]);
      int hops = 0;
      for (int x = a; x != b && hops <= n; ++hops) x = g.bytes[2 + 2 * (n * x + b)] & 0xF;
      EXPECT_EQ(hops, g.hops[a][b]);
      EXPECT_GE(hops, g.distance[a][b]);
      longer += hops > g.distance[a][b] ? 1 : 0;
    }
    // The broadcast from a: every other node is passed it by exactly one node.
    std::vector<int> received(n, 0);
    for (int x = 0; x < n; ++x) {
      const uint8_t mask = g.bytes[1 + 2 * (n * x + a)];
      for (int k = 0; k < n; ++k) received[k] += (mask >> k) & 1;
      EXPECT_EQ(mask >> n, 0);
    }
    for (int k = 0; k < n; ++k) EXPECT_EQ(received[k], k == a ? 0 : 1) << "broadcast from " << a << " at " << k;
  }
  EXPECT_EQ(longer, g.longer.size());
  if (!g.updown_root) {
    EXPECT_EQ(longer, 0u) << "shortest paths throughout";
  }
  EXPECT_TRUE(g.dependencies.acyclic()) << sim::cycle_text(g.dependencies.request_cycle);
}

// Random connected fabrics of every size: a random tree, then random extra links.
TEST(TopologyGenerator, EveryRandomFabricGetsSoundAcyclicRoutes) {
  std::mt19937 random(12);
  for (int round = 0; round < 400; ++round) {
    const int n = 1 + round % 8;
    std::vector<Link> links;
    std::vector<std::vector<bool>> linked(n, std::vector<bool>(n, false));
    const auto join = [&](int a, int b) {
      links.push_back({a, b});
      linked[a][b] = linked[b][a] = true;
    };
    for (int x = 1; x < n; ++x) join(x, static_cast<int>(random() % x));
    const int extra = n > 1 ? static_cast<int>(random() % (n * 2)) : 0;
    for (int i = 0; i < extra; ++i) {
      const int a = static_cast<int>(random() % n), b = static_cast<int>(random() % n);
      if (a != b) join(a, b);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    expect_sound(generate_topology(n, links), linked);
  }
}

}  // namespace
}  // namespace topology
