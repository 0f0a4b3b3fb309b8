// Topology lists that tolerate lost coherent links: discovery's view of a
// fabric after a loss, the graphs a list holds for small shapes worked out by
// hand, and what a list costs in constant data and in matching work.
#include "topology/tolerant_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "coherent/topology_catalogue.h"
#include "topology/list_cost.h"

namespace topology {
namespace {

// Links as (processor, link) - (processor, link).
Fabric fabric_of(int processors, const std::vector<std::array<int, 4>>& links, int boot = 0) {
  Fabric f;
  f.processors = processors;
  f.boot = boot;
  for (const auto& [pa, la, pb, lb] : links) f.links.push_back({{pa, la}, {pb, lb}});
  return f;
}

using Adjacency = std::set<std::pair<int, int>>;

Adjacency adjacency(const std::vector<Link>& links) {
  Adjacency pairs;
  for (const Link& l : links) pairs.insert({std::min(l.a, l.b), std::max(l.a, l.b)});
  return pairs;
}

std::vector<std::array<int, 4>> recorded(const DiscoveredFabric& d) {
  std::vector<std::array<int, 4>> out;
  for (const CoherentLink& l : d.links) out.push_back({l.a.processor, l.a.link, l.b.processor, l.b.link});
  return out;
}

#define SKIP_WITHOUT_NAUTY() \
  if (!can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: shapes cannot be told apart"

// P0-P1-P2-P3-P0, each processor's link 0 to the next, link 1 to the one before.
const Fabric kRing4 = fabric_of(4, {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 0, 1}});

// ---- discovery after a loss ----

// The ring 0-A-C-B-0 with node 0's link to A below its link to B: A is node 1,
// B node 2, C node 3 (found from node 1), and node 2's link to C is recorded
// as a pair without a new number. Here the boot processor is P2, A is P0, B
// P3, C P1. Losing P2 L1 - P0 L0 leaves the chain P2-P3-P1-P0 numbered along it.
TEST(Discover, NumbersAsDiscoveryDoesFromTheBootProcessor) {
  const Fabric f = fabric_of(4, {{2, 1, 0, 0}, {2, 3, 3, 0}, {0, 2, 1, 1}, {3, 1, 1, 0}}, 2);
  const DiscoveredFabric whole = discover(f);
  EXPECT_EQ(whole.node_processor, (std::vector<int>{2, 0, 3, 1}));
  EXPECT_EQ(recorded(whole), (std::vector<std::array<int, 4>>{{0, 1, 1, 0}, {0, 3, 2, 0}, {1, 2, 3, 1}, {2, 1, 3, 0}}));

  const DiscoveredFabric after = discover(f, {0});
  EXPECT_EQ(after.lost, (Loss{0}));
  EXPECT_EQ(after.node_processor, (std::vector<int>{2, 3, 1, 0}));
  EXPECT_EQ(recorded(after), (std::vector<std::array<int, 4>>{{0, 3, 1, 0}, {1, 1, 2, 0}, {2, 1, 3, 2}}));
}

// P0 L0 and L2 lead to P1, L1 to P2: P1 is node 1 and its second link is a
// second pair. Without L0, P2 is reached first. Without P0's link to P2, P2
// is cut off and discovery finds two nodes.
TEST(Discover, ALostLinkCanRenumberOrCut) {
  const Fabric f = fabric_of(3, {{0, 0, 1, 0}, {0, 1, 2, 0}, {0, 2, 1, 1}});
  EXPECT_EQ(discover(f).node_processor, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(recorded(discover(f)), (std::vector<std::array<int, 4>>{{0, 0, 1, 0}, {0, 1, 2, 0}, {0, 2, 1, 1}}));
  EXPECT_EQ(discover(f, {0}).node_processor, (std::vector<int>{0, 2, 1}));
  const DiscoveredFabric cut = discover(f, {1});
  EXPECT_EQ(cut.node_processor, (std::vector<int>{0, 1}));
  EXPECT_EQ(adjacency(cut.node_links()), (Adjacency{{0, 1}}));
  EXPECT_EQ(discover(f, {0, 2}).node_processor, (std::vector<int>{0, 2}));
}

TEST(Discover, RefusesWhatIsNoFabric) {
  EXPECT_THROW(discover(fabric_of(0, {})), std::invalid_argument);
  EXPECT_THROW(discover(fabric_of(9, {})), std::invalid_argument);
  EXPECT_THROW(discover(fabric_of(2, {}, 2)), std::invalid_argument);
  EXPECT_THROW(discover(fabric_of(2, {{0, 0, 2, 0}})), std::invalid_argument);
  EXPECT_THROW(discover(fabric_of(2, {{0, 8, 1, 0}})), std::invalid_argument);
  EXPECT_THROW(discover(fabric_of(2, {{0, 0, 0, 1}})), std::invalid_argument);
  EXPECT_THROW(discover(fabric_of(3, {{0, 0, 1, 0}, {0, 0, 2, 0}})), std::invalid_argument);
  EXPECT_THROW(discover(kRing4, {4}), std::invalid_argument);
  EXPECT_THROW(discover(kRing4, {1, 1}), std::invalid_argument);
}

TEST(Losses, FewerLinksFirstThenInIndexOrder) {
  EXPECT_EQ(losses_up_to(3, 0), (std::vector<Loss>{}));
  EXPECT_EQ(losses_up_to(3, 1), (std::vector<Loss>{{0}, {1}, {2}}));
  EXPECT_EQ(losses_up_to(4, 2),
            (std::vector<Loss>{{0}, {1}, {2}, {3}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
}

// ---- the lists ----

// One graph of the list as the hand-worked cases state it.
struct Expected {
  std::vector<int> processors;  // graph node i is processors[i]
  Adjacency links;              // in graph node numbers
  Loss first_loss;              // the loss that put it on the list
  size_t serves;                // the losses it serves
};

struct ListCase {
  const char* name;
  Fabric fabric;
  int tolerate;
  std::vector<Expected> graphs;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name << ", K = " << c.tolerate; }

// Ring of four (links 0 to 3: P0-P1, P1-P2, P2-P3, P3-P0):
//  K = 1: any one loss leaves the chain of four: the ring and one chain.
//  K = 2: two adjacent links cut one processor off: the chain of three
//         ({0, 1}, {1, 2}, {2, 3}), or P0 alone when both are P0's ({0, 3});
//         two opposite links halve the ring: the pair holding P0 ({0, 2}:
//         P0 and P3; {1, 3}: P0 and P1).
// Square P0-P1-P2-P3-P0 with the diagonal P0-P2 (links 0 to 4, the diagonal
// last):
//  K = 1: a lost side leaves a triangle with a tail, the lost diagonal the
//         square.
//  K = 2: {0, 1} cuts P1 off: the triangle P0, P2, P3; {0, 2} leaves the
//         chain P3-P0-P2-P1; {0, 3} the star round P2; the other seven pairs
//         give a chain of four or a star again.
// Two processors joined by two links: losing either leaves them joined; both
// leave P0 alone.
// Chain P0-P1-P2: losing P0-P1 leaves P0 alone, losing P1-P2 the pair; with
// the boot processor in the middle, either loss leaves a pair.
const ListCase kCases[] = {
    {"ring4",
     kRing4,
     1,
     {{{0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, {}, 1}, {{0, 1, 2, 3}, {{1, 2}, {2, 3}, {0, 3}}, {0}, 4}}},
    {"ring4",
     kRing4,
     2,
     {{{0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, {}, 1},
      {{0, 1, 2, 3}, {{1, 2}, {2, 3}, {0, 3}}, {0}, 4},
      {{0, 2, 3}, {{1, 2}, {0, 2}}, {0, 1}, 3},
      {{0, 3}, {{0, 1}}, {0, 2}, 2},
      {{0}, {}, {0, 3}, 1}}},
    {"square-with-diagonal",
     fabric_of(4, {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 0, 1}, {0, 2, 2, 2}}),
     1,
     {{{0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}}, {}, 1},
      {{0, 1, 2, 3}, {{1, 2}, {2, 3}, {0, 3}, {0, 2}}, {0}, 4},
      {{0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, {4}, 1}}},
    {"square-with-diagonal",
     fabric_of(4, {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 0, 1}, {0, 2, 2, 2}}),
     2,
     {{{0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}}, {}, 1},
      {{0, 1, 2, 3}, {{1, 2}, {2, 3}, {0, 3}, {0, 2}}, {0}, 4},
      {{0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, {4}, 1},
      {{0, 2, 3}, {{1, 2}, {0, 2}, {0, 1}}, {0, 1}, 2},
      {{0, 1, 2, 3}, {{1, 2}, {0, 3}, {0, 2}}, {0, 2}, 6},
      {{0, 1, 2, 3}, {{1, 2}, {2, 3}, {0, 2}}, {0, 3}, 2}}},
    {"double-link", fabric_of(2, {{0, 0, 1, 0}, {0, 1, 1, 1}}), 1, {{{0, 1}, {{0, 1}}, {}, 3}}},
    {"double-link", fabric_of(2, {{0, 0, 1, 0}, {0, 1, 1, 1}}), 2, {{{0, 1}, {{0, 1}}, {}, 3}, {{0}, {}, {0, 1}, 1}}},
    {"chain3",
     fabric_of(3, {{0, 0, 1, 0}, {1, 1, 2, 0}}),
     1,
     {{{0, 1, 2}, {{0, 1}, {1, 2}}, {}, 1}, {{0}, {}, {0}, 1}, {{0, 1}, {{0, 1}}, {1}, 1}}},
    {"chain3",
     fabric_of(3, {{0, 0, 1, 0}, {1, 1, 2, 0}}),
     2,
     {{{0, 1, 2}, {{0, 1}, {1, 2}}, {}, 1}, {{0}, {}, {0}, 2}, {{0, 1}, {{0, 1}}, {1}, 1}}},
    {"chain3-booting-in-the-middle",
     fabric_of(3, {{0, 0, 1, 0}, {1, 1, 2, 0}}, 1),
     1,
     {{{0, 1, 2}, {{0, 1}, {1, 2}}, {}, 1}, {{1, 2}, {{0, 1}}, {0}, 2}}},
};

class TolerantListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(TolerantListTest, HoldsOneGraphPerShapeFewestLostLinksFirst) {
  SKIP_WITHOUT_NAUTY();
  const ListCase& c = GetParam();
  const TolerantList list = tolerant_list(c.fabric, c.tolerate);
  EXPECT_EQ(list.tolerate, c.tolerate);
  ASSERT_EQ(list.graphs.size(), c.graphs.size());
  for (size_t i = 0; i < c.graphs.size(); ++i) {
    SCOPED_TRACE("graph " + std::to_string(i));
    const ListedGraph& g = list.graphs[i];
    const Expected& want = c.graphs[i];
    EXPECT_EQ(g.graph_processor, want.processors);
    EXPECT_EQ(adjacency(g.links), want.links);
    ASSERT_FALSE(g.serves.empty());
    EXPECT_EQ(g.serves.front(), want.first_loss);
    EXPECT_EQ(g.lost_links, static_cast<int>(want.first_loss.size()));
    EXPECT_EQ(g.serves.size(), want.serves);
    // The graph's own adjacency is the links left, and nothing else.
    ASSERT_EQ(g.graph.nodes, want.processors.size());
    for (unsigned a = 0; a < g.graph.nodes; ++a) {
      for (unsigned b = 0; b < g.graph.nodes; ++b) {
        EXPECT_EQ(fabric::graph_is_linked(g.graph.bytes.data(), a, b),
                  want.links.count({a, b}) + want.links.count({b, a}) > 0)
            << a << " - " << b;
      }
    }
    EXPECT_TRUE(fabric::graph_is_usable(g.graph.bytes.data()));
    EXPECT_TRUE(g.graph.dependencies.acyclic());
  }
}

// Every fabric the list serves takes, on the module's matching, the graph
// made for its shape: the whole fabric the board's own, each loss the one
// that lists it.
TEST_P(TolerantListTest, EveryFabricServedTakesItsGraph) {
  SKIP_WITHOUT_NAUTY();
  const ListCase& c = GetParam();
  const TolerantList list = tolerant_list(c.fabric, c.tolerate);
  const GraphList bytes = list.bytes();
  EXPECT_EQ(matching_work(discover(c.fabric), bytes).graph, 0u);
  for (const Loss& loss : losses_up_to(static_cast<int>(c.fabric.links.size()), c.tolerate)) {
    const size_t g = list.graph_serving(loss);
    EXPECT_EQ(matching_work(discover(c.fabric, loss), bytes).graph, g) << "loss of " << loss.size();
  }
}

INSTANTIATE_TEST_SUITE_P(SmallShapes, TolerantListTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ListCase>& row) {
                           std::string name = std::string(row.param.name) + "_K" + std::to_string(row.param.tolerate);
                           for (char& ch : name) ch = ch == '-' ? '_' : ch;
                           return name;
                         });

// Random fabrics of 2 to 8 processors, links numbered at random, K = 1 and 2:
// every graph routes only over links its first loss left (a usable graph
// routes only between linked nodes, and its nodes are linked exactly where
// those links join their processors), its routes are acyclic, and every loss
// takes the graph listed for it (tolerance_cost checks each).
TEST(TolerantList, RandomFabricsRouteOnlyOverLinksLeft) {
  SKIP_WITHOUT_NAUTY();
  std::mt19937 random(23);
  for (int round = 0; round < 60; ++round) {
    const int n = 2 + round % 7;
    Fabric f;
    f.processors = n;
    f.boot = static_cast<int>(random() % n);
    std::vector<std::vector<int>> free_links(n, {0, 1, 2, 3, 4, 5, 6, 7});
    for (auto& links : free_links) std::shuffle(links.begin(), links.end(), random);
    const auto join = [&](int a, int b) {
      if (a == b || free_links[a].empty() || free_links[b].empty()) return;
      f.links.push_back({{a, free_links[a].back()}, {b, free_links[b].back()}});
      free_links[a].pop_back();
      free_links[b].pop_back();
    };
    for (int x = 1; x < n; ++x) join(x, static_cast<int>(random() % x));
    for (int extra = static_cast<int>(random() % (n + 1)); extra > 0; --extra) {
      join(static_cast<int>(random() % n), static_cast<int>(random() % n));
    }
    for (const int k : {1, 2}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", K = " + std::to_string(k));
      const TolerantList list = tolerant_list(f, k);
      for (const ListedGraph& g : list.graphs) {
        const Loss& first = g.serves.front();
        Adjacency left;
        for (int i = 0; i < static_cast<int>(f.links.size()); ++i) {
          if (std::find(first.begin(), first.end(), i) == first.end()) {
            left.insert({std::min(f.links[i].a.processor, f.links[i].b.processor),
                         std::max(f.links[i].a.processor, f.links[i].b.processor)});
          }
        }
        EXPECT_TRUE(fabric::graph_is_usable(g.graph.bytes.data()));
        EXPECT_TRUE(g.graph.dependencies.acyclic());
        for (unsigned a = 0; a < g.graph.nodes; ++a) {
          for (unsigned b = a + 1; b < g.graph.nodes; ++b) {
            const int pa = g.graph_processor[a], pb = g.graph_processor[b];
            EXPECT_EQ(fabric::graph_is_linked(g.graph.bytes.data(), a, b), left.count({pa, pb}) > 0);
          }
        }
      }
      EXPECT_NO_THROW(tolerance_cost(f, list));
    }
  }
}

// With K = 0, the board's own graph alone, byte for byte the generated one;
// in every build.
TEST(TolerantList, WithoutToleranceTheBoardsOwnGraph) {
  const TolerantList list = tolerant_list(kRing4, 0);
  ASSERT_EQ(list.graphs.size(), 1u);
  EXPECT_EQ(list.bytes(), (GraphList{generate_topology(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}).bytes}));
  EXPECT_EQ(list.graphs[0].serves, (std::vector<Loss>{{}}));
  EXPECT_EQ(list.graph_serving({}), 0u);
  EXPECT_THROW(list.graph_serving({1}), std::invalid_argument);
}

TEST(TolerantList, RefusesWhatItCannotServe) {
  EXPECT_THROW(tolerant_list(kRing4, 3), std::invalid_argument);
  EXPECT_THROW(tolerant_list(kRing4, -1), std::invalid_argument);
  EXPECT_THROW(tolerant_list(fabric_of(3, {{0, 0, 1, 0}}), 0), std::invalid_argument);
  EXPECT_THROW(tolerant_list(fabric_of(3, {{1, 0, 2, 0}}, 1), 0), std::invalid_argument);
}

// ---- what a list costs ----

// Graphs of 4 and 4 nodes (33 bytes each) and five pointers of four bytes with
// the null one: 66 + 12; a single node is 3 bytes.
TEST(ListCost, RomIsTheGraphsAndTheirPointers) {
  const std::vector<uint8_t> square = generate_topology(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}).bytes;
  const std::vector<uint8_t> single = generate_topology(1, {}).bytes;
  const RomCost two = rom_cost({square, square});
  EXPECT_EQ(two.graph_bytes, 66u);
  EXPECT_EQ(two.pointer_bytes, 12u);
  EXPECT_EQ(two.total(), 78u);
  EXPECT_EQ(rom_cost({single}).total(), 3u + 8u);
  EXPECT_EQ(rom_cost({single}, 8).total(), 3u + 16u);
  EXPECT_EQ(rom_cost({}).total(), 4u);
}

// One node against the one-node graph: the root visit and the complete
// mapping, 2 steps. A chain of five discovered from an end against a list of
// a ring of five: node 0 has one link, no graph node has, so the search ends
// at the root: 1 step, no graph.
TEST(ListCost, MatchingWorkIsTheModulesOwnSearch) {
  const MatchingWork single = matching_work(discover(fabric_of(1, {})), {generate_topology(1, {}).bytes});
  EXPECT_EQ(single.graph, 0u);
  EXPECT_EQ(single.steps, 2u);
  const Fabric chain5 = fabric_of(5, {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 4, 1}});
  const MatchingWork none =
      matching_work(discover(chain5), {generate_topology(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}).bytes});
  EXPECT_FALSE(none.graph.has_value());
  EXPECT_EQ(none.steps, 1u);
}

// The ring of four with K = 1: graph 0 the ring, links 0-1, 1-2, 2-3, 3-0;
// graph 1 the chain left without P0-P1, links 1-2, 2-3, 3-0.
//  - the whole ring, discovered 0-1, 0-2, 1-3, 2-3 (P0, P1, P3, P2): on graph
//    0 the root, node 0 on 0, node 1 on 1, node 2 on 2 (given up: 0-2 not
//    linked), on 3, node 3 on 2 and the complete mapping: 6 steps;
//  - lost P0-P1 or P3-P0: the chain discovered 0-1-2-3; graph 0 has no node
//    of one link: its root alone; graph 1: root, node 0 on 0, node 1 on 2
//    (given up) and on 3, node 2 on 2, node 3 on 1: 1 + 6 = 7 steps;
//  - lost P1-P2: discovered 0-1, 0-2, 2-3, node 1 of one link: on graph 0 the
//    root and each of the four first choices, 5; on graph 1 the root, node 0
//    on 2, node 1 on 0 (given up) and on 1, node 2 on 3, node 3 on 0: 6; 11;
//  - lost P2-P3: discovered 0-1, 0-2, 1-3, nodes 2 and 3 of one link: on graph
//    0 the root, and for each of the four first choices one visit and the
//    three second choices, 17; on graph 1 the root, node 0 on 2, node 1 on 3,
//    node 2 on 0 (given up) and on 1, node 3 on 0: 6; 23, the worst.
TEST(ListCost, ToleranceCostOfTheRingOfFour) {
  SKIP_WITHOUT_NAUTY();
  const ToleranceCost cost = tolerance_cost(kRing4, tolerant_list(kRing4, 1));
  EXPECT_EQ(cost.tolerate, 1);
  EXPECT_EQ(cost.graphs, 2u);
  EXPECT_EQ(cost.rom.total(), 78u);
  EXPECT_EQ(cost.fabrics, 5u);
  EXPECT_EQ(cost.whole_steps, 6u);
  EXPECT_EQ(cost.worst_steps, 23u);
  EXPECT_EQ(cost.worst_loss, (Loss{2}));
  const GraphList bytes = tolerant_list(kRing4, 1).bytes();
  EXPECT_EQ(matching_work(discover(kRing4, {0}), bytes).steps, 7u);
  EXPECT_EQ(matching_work(discover(kRing4, {1}), bytes).steps, 11u);
  EXPECT_EQ(matching_work(discover(kRing4, {3}), bytes).steps, 7u);
}

// Eight fully connected processors, P0's links 0 to 6 to P1 to P7 and so on:
// any loss leaves one shape, so K = 1 lists two graphs of 129 bytes, 2 x 129
// + 3 x 4 bytes. The whole fabric maps node i on graph node i: the root and
// eight levels, 9 steps. Losing the last link, P6-P7, leaves nodes 6 and 7
// (discovered last) with six links: on the board's own graph every mapping of
// nodes 0 to 5 agrees, and node 6 finds no graph node of six links: 1 + 8 +
// 8 x 7 + ... + 8 x 7 x 6 x 5 x 4 x 3 = 28,961 steps; then 9 on its own graph.
TEST(ListCost, TheBoardsOwnGraphCanCostAFabricThatLostALink) {
  SKIP_WITHOUT_NAUTY();
  std::vector<std::array<int, 4>> links;
  std::array<int, 8> next_link{};
  for (int a = 0; a < 8; ++a) {
    for (int b = a + 1; b < 8; ++b) links.push_back({a, next_link[a]++, b, next_link[b]++});
  }
  const Fabric full8 = fabric_of(8, links);
  const ToleranceCost cost = tolerance_cost(full8, tolerant_list(full8, 1));
  EXPECT_EQ(cost.graphs, 2u);
  EXPECT_EQ(cost.rom.total(), 270u);
  EXPECT_EQ(cost.fabrics, 29u);
  EXPECT_EQ(cost.whole_steps, 9u);
  EXPECT_EQ(cost.worst_steps, 28961u + 9u);
  EXPECT_EQ(cost.worst_loss, (Loss{27}));
}

// K = 0 costs the board's own graph and the whole fabric's matching.
TEST(ListCost, WithoutToleranceTheWholeFabricAlone) {
  const ToleranceCost cost = tolerance_cost(kRing4, tolerant_list(kRing4, 0));
  EXPECT_EQ(cost.graphs, 1u);
  EXPECT_EQ(cost.rom.total(), 33u + 8u);
  EXPECT_EQ(cost.fabrics, 1u);
  EXPECT_EQ(cost.worst_steps, 6u);
  EXPECT_EQ(cost.worst_loss, Loss{});
}

// ---- shapes ----

TEST(ShapeKey, OneKeyPerShapeWhateverTheNumbering) {
  SKIP_WITHOUT_NAUTY();
  // A chain of four numbered three ways, a star, and the chain with parallel links.
  const ShapeKey chain = shape_key(4, {{0, 1}, {1, 2}, {2, 3}});
  EXPECT_EQ(shape_key(4, {{2, 0}, {0, 3}, {3, 1}}), chain);
  EXPECT_EQ(shape_key(4, {{1, 3}, {3, 0}, {0, 2}, {1, 3}}), chain);
  EXPECT_NE(shape_key(4, {{0, 1}, {0, 2}, {0, 3}}), chain);
  EXPECT_NE(shape_key(5, {{0, 1}, {1, 2}, {2, 3}}), chain);  // a fifth node alone
  // Graphs 14 and 15 of the catalogue: the same links per node, two shapes.
  EXPECT_NE(shape_key(8, {{0, 1}, {0, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 7}}),
            shape_key(8, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}));
  EXPECT_THROW(shape_key(0, {}), std::invalid_argument);
  EXPECT_THROW(shape_key(2, {{0, 0}}), std::invalid_argument);
}

}  // namespace
}  // namespace topology
