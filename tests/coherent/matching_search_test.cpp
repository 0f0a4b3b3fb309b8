// The matching search against a plain search written out from its rules
// (degree and used tests, adjacency compared for complete mappings only):
// random graph pairs of every size, with and without a match, give the same
// answer and the same first mapping, and the module's search, which also
// gives up a partial mapping as soon as two mapped nodes disagree, never
// takes more steps. Routes from the module's matching are the ones the plain
// search's mapping gives, call by call and, on boards, register by register.
// Host lists of many graphs with the fabric's degree sequence but another
// shape are the worst case: the plain search walks every degree-respecting
// mapping of each, the module's search stays under a bound worked out below.
//
// One step is one call of find_node_mapping: the root call for a graph, and
// one call per candidate that passes the degree and used tests.
#include <random>

#include "coherent/coherent.h"
#include "coherent/coherent_fixture.h"

namespace coherent_test {
namespace {

constexpr int kMax = 8;
using Edges = std::vector<std::pair<int, int>>;
using GraphBytes = std::vector<uint8_t>;

// A 0/1 adjacency matrix. A fabric's is symmetric with an empty diagonal; a
// host graph's may say anything (self-links, links one way only).
struct Shape {
  int n = 0;
  uint8_t adj[kMax][kMax] = {};

  int degree(int a) const {
    int d = 0;
    for (int b = 0; b < n; ++b) d += adj[a][b];
    return d;
  }
  void link(int a, int b) { adj[a][b] = adj[b][a] = 1; }
  Edges edges() const {
    Edges e;
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b)
        if (adj[a][b]) e.push_back({a, b});
    return e;
  }
};

Shape shape_of(int n, const Edges& edges) {
  Shape s;
  s.n = n;
  for (auto [a, b] : edges) s.link(a, b);
  return s;
}

// Raw engine output, so that every build draws the same numbers.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int below(int k) { return static_cast<int>(engine_() % static_cast<uint32_t>(k)); }
  bool chance(int percent) { return below(100) < percent; }
  std::vector<int> permutation(int n) {
    std::vector<int> p(n);
    for (int i = 0; i < n; ++i) p[i] = i;
    for (int i = n - 1; i > 0; --i) std::swap(p[i], p[below(i + 1)]);
    return p;
  }

 private:
  std::mt19937 engine_;
};

// ---- the search as its rules state it ----

struct Outcome {
  bool found = false;
  std::vector<uint8_t> perm;  // the mapping, when found
  uint64_t steps = 0;
};

class ReferenceSearch {
 public:
  ReferenceSearch(const Shape& fabric, const Shape& graph, bool prune) : f_(fabric), g_(graph), prune_(prune) {}

  Outcome run() {
    Outcome out;
    out.found = map(0);
    out.steps = steps_;
    if (out.found) out.perm.assign(perm_, perm_ + f_.n);
    return out;
  }

 private:
  // Every pair of the first `mapped` nodes, diagonal included.
  bool agree(int mapped) const {
    for (int i = 0; i < mapped; ++i)
      for (int j = 0; j < mapped; ++j)
        if (f_.adj[i][j] != g_.adj[perm_[i]][perm_[j]]) return false;
    return true;
  }
  bool map(int d) {
    ++steps_;
    if (prune_ && !agree(d)) return false;
    if (d == f_.n) return agree(f_.n);
    for (int c = 0; c < f_.n; ++c) {
      if (f_.degree(d) != g_.degree(c)) continue;
      if (std::find(perm_, perm_ + d, c) != perm_ + d) continue;
      perm_[d] = static_cast<uint8_t>(c);
      if (map(d + 1)) return true;
    }
    return false;
  }

  const Shape& f_;
  const Shape& g_;
  bool prune_;
  uint8_t perm_[kMax] = {};
  uint64_t steps_ = 0;
};

Outcome plain_search(const Shape& fabric, const Shape& graph) { return ReferenceSearch(fabric, graph, false).run(); }
Outcome pruned_search(const Shape& fabric, const Shape& graph) { return ReferenceSearch(fabric, graph, true).run(); }

// The module's find_node_mapping on an uncleared state holding both shapes.
Outcome module_search(const Shape& fabric, const Shape& graph) {
  fabric::FabricState state;
  fabric::fill_bytes(&state, 0xAB, sizeof state);
  state.last_node = static_cast<uint8_t>(fabric.n - 1);
  for (int a = 0; a < fabric.n; ++a) {
    state.fabric_degree[a] = static_cast<uint8_t>(fabric.degree(a));
    state.graph_degree[a] = static_cast<uint8_t>(graph.degree(a));
    for (int b = 0; b < fabric.n; ++b) {
      state.fabric_adjacency[a][b] = fabric.adj[a][b];
      state.graph_adjacency[a][b] = graph.adj[a][b];
    }
  }
  uint32_t steps = 0;
  Outcome out;
  out.found = fabric::find_node_mapping(0, &state, &steps);
  out.steps = steps;
  if (out.found) out.perm.assign(state.perm, state.perm + fabric.n);
  return out;
}

// ---- shapes ----

// Node numbers as discovery gives them: from node 0, each node's new
// neighbours in increasing number.
Shape numbered_as_discovered(const Shape& s) {
  std::vector<int> order{0}, number(s.n, -1);
  number[0] = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    for (int b = 0; b < s.n; ++b) {
      if (s.adj[order[i]][b] && number[b] < 0) {
        number[b] = static_cast<int>(order.size());
        order.push_back(b);
      }
    }
  }
  Shape out;
  out.n = s.n;
  for (auto [a, b] : s.edges()) out.link(number[a], number[b]);
  return out;
}

// Connected: every node after 0 hangs on an earlier one, plus random links.
Shape random_fabric(Random& random, int n) {
  Shape s;
  s.n = n;
  const int extra = random.below(70);
  for (int b = 1; b < n; ++b) s.link(random.below(b), b);
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      if (random.chance(extra)) s.link(a, b);
  return numbered_as_discovered(s);
}

Shape relabelled(const Shape& s, Random& random) {
  std::vector<int> p = random.permutation(s.n);
  Shape out;
  out.n = s.n;
  for (int a = 0; a < s.n; ++a)
    for (int b = 0; b < s.n; ++b) out.adj[p[a]][p[b]] = s.adj[a][b];
  return out;
}

// The same links per node, other links: a-b, c-d become a-d, c-b.
Shape rewired(const Shape& s, Random& random) {
  Shape out = s;
  for (int attempt = 0; attempt < 24; ++attempt) {
    Edges e = out.edges();
    if (e.size() < 2) break;
    auto [a, b] = e[random.below(static_cast<int>(e.size()))];
    auto [c, d] = e[random.below(static_cast<int>(e.size()))];
    if (random.chance(50)) std::swap(c, d);
    if (a == c || a == d || b == c || b == d || out.adj[a][d] || out.adj[c][b]) continue;
    out.adj[a][b] = out.adj[b][a] = out.adj[c][d] = out.adj[d][c] = 0;
    out.link(a, d);
    out.link(c, b);
  }
  return out;
}

// Anything: self-links and one-way links included.
Shape random_graph(Random& random, int n) {
  Shape s;
  s.n = n;
  const int density = random.below(80);
  for (int a = 0; a < n; ++a) {
    for (int b = a; b < n; ++b) {
      if (random.chance(density)) s.link(a, b);
    }
  }
  if (random.chance(30)) s.adj[random.below(n)][random.below(n)] ^= 1;
  return s;
}

bool connected(const Shape& s) {
  std::vector<int> seen{0};
  for (size_t i = 0; i < seen.size(); ++i)
    for (int b = 0; b < s.n; ++b)
      if (s.adj[seen[i]][b] && std::find(seen.begin(), seen.end(), b) == seen.end()) seen.push_back(b);
  return static_cast<int>(seen.size()) == s.n;
}

// ---- graphs in the byte format ----

// A usable graph of a connected shape. Requests and responses from a for b
// take the lowest-numbered neighbour on a shortest path to b; broadcasts from
// b travel down the tree of those paths, so a passes them on to the
// neighbours whose way to b leads through a.
GraphBytes graph_bytes(const Shape& s) {
  const int n = s.n;
  std::vector<std::vector<int>> dist(n, std::vector<int>(n, -1));
  for (int b = 0; b < n; ++b) {
    std::vector<int> queue{b};
    dist[b][b] = 0;
    for (size_t i = 0; i < queue.size(); ++i)
      for (int k = 0; k < n; ++k)
        if (s.adj[queue[i]][k] && dist[b][k] < 0) {
          dist[b][k] = dist[b][queue[i]] + 1;
          queue.push_back(k);
        }
  }
  auto hop = [&](int a, int b) {
    for (int k = 0; k < n; ++k)
      if (s.adj[a][k] && dist[b][k] == dist[b][a] - 1) return k;
    return -1;
  };
  GraphBytes bytes{static_cast<uint8_t>(n)};
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      uint8_t mask = 0;
      for (int k = 0; k < n; ++k)
        if (s.adj[a][k] && k != b && hop(k, b) == a) mask = static_cast<uint8_t>(mask | (1u << k));
      bytes.push_back(mask);
      bytes.push_back(a == b ? 0xFF : static_cast<uint8_t>(hop(a, b) * 0x11));
    }
  }
  return bytes;
}

uint8_t cell_byte(const GraphBytes& g, int a, int b, int which) { return g[1 + 2 * (a * g[0] + b) + which]; }

// Linked exactly when the request route of cell (a, b) is b.
Shape shape_of_graph(const GraphBytes& g) {
  Shape s;
  s.n = g[0];
  for (int a = 0; a < s.n; ++a)
    for (int b = 0; b < s.n; ++b) s.adj[a][b] = (cell_byte(g, a, b, 1) & 0xF) == b ? 1 : 0;
  return s;
}

// Up to `count` connected graphs with the fabric's links per node on which
// the search finds no mapping: other shapes, which only a comparison of the
// adjacency tells apart.
std::vector<Shape> twisted(const Shape& fabric, Random& random, int count, int attempts = 64) {
  std::vector<Shape> out;
  for (int i = 0; i < attempts && static_cast<int>(out.size()) < count; ++i) {
    Shape other = relabelled(rewired(fabric, random), random);
    if (connected(other) && !pruned_search(fabric, other).found) out.push_back(other);
  }
  return out;
}

// A list of the twisted graphs, then the fabric's own graph relabelled.
std::vector<GraphBytes> host_list(const Shape& fabric, Random& random, int twisted_count) {
  std::vector<GraphBytes> list;
  for (const Shape& other : twisted(fabric, random, twisted_count)) list.push_back(graph_bytes(other));
  list.push_back(graph_bytes(relabelled(fabric, random)));
  return list;
}

struct ListMatch {
  int graph = -1;  // index in the list of the graph that fits; -1 none
  std::vector<uint8_t> perm;
};

// The first graph of the fabric's size on which the plain search succeeds.
ListMatch plain_list_match(const Shape& fabric, const std::vector<GraphBytes>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i][0] != fabric.n) continue;
    Outcome o = plain_search(fabric, shape_of_graph(list[i]));
    if (o.found) return {static_cast<int>(i), o.perm};
  }
  return {};
}

// ---- routes as matching's rules give them ----

// The link of a on the first recorded pair joining a and b, 0xCC for none.
uint8_t reference_link(const fabric::FabricState& state, int a, int b) {
  for (int k = 0; k < state.link_count; ++k) {
    const fabric::PortEntry& p = state.ports[2 * k];
    const fabric::PortEntry& q = state.ports[2 * k + 1];
    if (p.node == a && q.node == b) return p.link;
    if (q.node == a && p.node == b) return q.link;
  }
  return 0xCC;
}

// Nodes from the highest down, targets upwards, then target N while N is
// below max_nodes; graph cell (perm[s], perm[r]) translated into links of s.
std::vector<FullRoute> reference_routes(const fabric::FabricState& state, const GraphBytes& g,
                                        const std::vector<uint8_t>& perm, int max_nodes) {
  const int n = g[0];
  std::vector<uint8_t> reverse(n);
  for (int i = 0; i < n; ++i) reverse[perm[i]] = static_cast<uint8_t>(i);
  std::vector<FullRoute> routes;
  for (int s = n - 1; s >= 0; --s) {
    const uint8_t node = static_cast<uint8_t>(s);
    for (int r = 0; r < n; ++r) {
      const int a = perm[s], b = perm[r];
      uint32_t broadcast = 0;
      for (int k = 0; k < 8; ++k) {
        const uint8_t link = (cell_byte(g, a, b, 0) & (1u << k)) ? reference_link(state, s, reverse.at(k)) : 0xCC;
        if (link < 32) broadcast |= 1u << link;
      }
      FullRoute route{node, static_cast<uint8_t>(r), 0xF, 0xF, broadcast};
      if (s != r) {
        route.request = reference_link(state, s, reverse.at(cell_byte(g, a, b, 1) & 0xF));
        route.response = reference_link(state, s, reverse.at(cell_byte(g, a, b, 1) >> 4));
      }
      routes.push_back(route);
    }
    if (n < max_nodes) routes.push_back({node, static_cast<uint8_t>(n), 0xF, 0xF, 0});
  }
  return routes;
}

std::vector<FullRoute>* g_logged_routes = nullptr;

FABRIC_INTERNAL_CALL void log_full_route(unsigned node, unsigned target, unsigned request, unsigned response,
                                         uint32_t broadcast, const fabric::FamilyOps*) {
  g_logged_routes->push_back({static_cast<uint8_t>(node), static_cast<uint8_t>(target), static_cast<uint8_t>(request),
                              static_cast<uint8_t>(response), broadcast});
}
FABRIC_INTERNAL_CALL void ignore_enable_routing(unsigned, const fabric::FamilyOps*) {}

// match_topology on a record that only logs routes, the fabric's coherent
// pairs laid out as wire() would connect them.
class LoggedMatch {
 public:
  LoggedMatch(const Shape& fabric, const std::vector<GraphBytes>& list) {
    for (const GraphBytes& g : list) pointers_.push_back(g.data());
    pointers_.push_back(nullptr);
    config_.topology_list = pointers_.data();
    ops_.max_nodes = 8;
    ops_.write_full_route = log_full_route;
    ops_.enable_routing = ignore_enable_routing;
    fabric::fill_bytes(&state, 0xAB, sizeof state);
    state.config = &config_;
    state.ops = &ops_;
    state.last_node = static_cast<uint8_t>(fabric.n - 1);
    state.link_count = 0;
    for (const FabricLink& l : wire(fabric.n, fabric.edges())) {
      fabric::PortEntry& near = fabric::near_end(&state, state.link_count);
      fabric::PortEntry& far = fabric::far_end(&state, state.link_count);
      near = {};
      far = {};
      near.node = l.node_a;
      near.link = l.link_a;
      far.node = l.node_b;
      far.link = l.link_b;
      ++state.link_count;
    }
    for (int a = 0; a < fabric.n; ++a) {
      state.fabric_degree[a] = static_cast<uint8_t>(fabric.degree(a));
      for (int b = 0; b < fabric.n; ++b) state.fabric_adjacency[a][b] = fabric.adj[a][b];
    }
  }

  uint32_t run() {
    g_logged_routes = &routes;
    uint32_t steps = 0;
    fabric::match_topology(&state, &steps);
    g_logged_routes = nullptr;
    return steps;
  }

  fabric::FabricState state;
  std::vector<FullRoute> routes;

 private:
  std::vector<const uint8_t*> pointers_;
  PlatformConfig config_{};
  fabric::FamilyOps ops_{};
};

// ---- the tests ----

// Discovered hexagon 0-1, 0-2, 1-3, 2-4, 3-5, 4-5 against two triangles
// {0, 1, 2} and {3, 4, 5}: the same six links of two, no match.
//   plain: every injective mapping is tried, 1 + 6 + 30 + 120 + 360 + 720
//          + 720 = 1957 calls;
//   pruned: the root, 6 calls for node 0 (all agree), 30 for node 1 of
//          which the 12 onto a neighbour of perm[0] agree, 4 calls for node
//          2 from each of those, all given up: node 2 needs the other
//          neighbour of perm[0], which in a triangle is linked to perm[1]
//          while nodes 1 and 2 are not linked. 1 + 6 + 30 + 48 = 85.
TEST(MatchingSearch, HexagonAgainstTwoTrianglesStepByStep) {
  const Shape hexagon = shape_of(6, {{0, 1}, {0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 5}});
  const Shape triangles = shape_of(6, {{0, 1}, {0, 2}, {1, 2}, {3, 4}, {3, 5}, {4, 5}});
  EXPECT_EQ(plain_search(hexagon, triangles).steps, 1957u);
  const Outcome module = module_search(hexagon, triangles);
  EXPECT_FALSE(module.found);
  EXPECT_EQ(module.steps, 85u);
}

// Two nodes against the pair graph: the root, candidate 0 for node 0,
// candidate 1 for node 1 (0 is used), the complete mapping: 3 steps.
TEST(MatchingSearch, AStepIsOneCall) {
  const Shape pair = shape_of(2, {{0, 1}});
  const Outcome module = module_search(pair, pair);
  EXPECT_TRUE(module.found);
  EXPECT_EQ(module.perm, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(module.steps, 3u);
}

// Every size, three hosts per fabric: a relabelling (always a match), a
// rewiring with the same links per node (either), a graph of any shape.
TEST(MatchingSearch, RandomPairsGiveThePlainSearchsFirstMatch) {
  constexpr int kRounds = 40;
  const char* const kinds[] = {"relabelled", "rewired", "random"};
  int matches[3] = {};
  Random random(0x5EA2C4);
  for (int n = 1; n <= kMax; ++n) {
    for (int round = 0; round < kRounds; ++round) {
      const Shape fabric = random_fabric(random, n);
      const Shape hosts[3] = {relabelled(fabric, random), rewired(fabric, random), random_graph(random, n)};
      for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(std::to_string(n) + " nodes, round " + std::to_string(round) + ", " + kinds[kind]);
        const Outcome plain = plain_search(fabric, hosts[kind]);
        const Outcome pruned = pruned_search(fabric, hosts[kind]);
        const Outcome module = module_search(fabric, hosts[kind]);
        ASSERT_EQ(pruned.found, plain.found);
        ASSERT_EQ(pruned.perm, plain.perm);
        ASSERT_EQ(module.found, plain.found);
        ASSERT_EQ(module.perm, plain.perm);
        ASSERT_EQ(module.steps, pruned.steps);
        ASSERT_LE(pruned.steps, plain.steps);
        matches[kind] += plain.found ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(matches[0], kMax * kRounds);
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kinds[kind]);
    EXPECT_GT(matches[kind], 0);
    EXPECT_LT(matches[kind], kMax * kRounds);
  }
}

// Host lists of random connected fabrics of every size: a rewired graph,
// then the fabric relabelled. The module's mapping, its inverse and every
// route it hands the route writer are those of the plain search's mapping.
TEST(MatchingSearch, RoutesAreThoseOfThePlainSearchsMapping) {
  Random random(0xC0FFEE);
  for (int n = 1; n <= kMax; ++n) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(std::to_string(n) + " nodes, round " + std::to_string(round));
      const Shape fabric = random_fabric(random, n);
      const std::vector<GraphBytes> list = host_list(fabric, random, 2);
      const ListMatch want = plain_list_match(fabric, list);
      ASSERT_GE(want.graph, 0);

      LoggedMatch match(fabric, list);
      match.run();
      ASSERT_EQ(match.state.last_node, n - 1);
      EXPECT_EQ(std::vector<uint8_t>(match.state.perm, match.state.perm + n), want.perm);
      for (int i = 0; i < n; ++i) EXPECT_EQ(match.state.reverse_perm[want.perm[i]], i);
      EXPECT_EQ(match.routes, reference_routes(match.state, list[want.graph], want.perm, 8));
    }
  }
}

// The worst case: eight nodes, a host list of 40 graphs with the fabric's
// links per node but another shape, then the fabric's own graph relabelled.
//
// Plain search on a graph without a match: one call per degree-respecting
// injective mapping of the first d nodes, d = 0 to 8:
//   cube (3 neighbours each): 1 + 8 + 8*7 + 8*7*6 + ... + 8! + 8! = 109601;
//   ladder (2, 2, 3, 3, 3, 3, 2, 2 in discovery order, four nodes of each):
//     1 + 4 + 12 + 48 + 144 + 288 + 288 + 576 + 576 = 1937.
// Pruned search on any graph of at most three neighbours per node: every
// node after 0 has a lower-numbered neighbour (discovery found it from
// there), so a mapping of d >= 2 nodes that still agrees has put node d - 1
// on one of the at most three graph neighbours of that neighbour's image:
// at most 8 * 3^(d-1) agreeing mappings of d nodes, and each makes at most
// 8 - d calls. Calls <= 1 + 1*8 + 8*7 + 24*6 + 72*5 + 216*4 + 648*3 +
// 1944*2 + 5832*1 = 13097 per graph.
struct WorstCase {
  const char* name;
  Edges edges;                 // numbered as discovery gives them
  uint64_t plain_per_twisted;  // worked out above
};

void PrintTo(const WorstCase& c, std::ostream* out) { *out << c.name; }

class WorstCaseTest : public ::testing::TestWithParam<WorstCase> {};

TEST_P(WorstCaseTest, StaysUnderTheBoundAndFindsThePlainSearchsMatch) {
  constexpr int kTwisted = 40;
  constexpr uint64_t kPrunedBound = 13097;
  const Shape fabric = shape_of(8, GetParam().edges);
  Random random(0x7715);
  const std::vector<GraphBytes> list = host_list(fabric, random, kTwisted);
  ASSERT_EQ(list.size(), kTwisted + 1u);

  uint64_t plain_total = 0, pruned_total = 0, pruned_worst = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const Outcome pruned = pruned_search(fabric, shape_of_graph(list[i]));
    EXPECT_LE(pruned.steps, kPrunedBound) << "graph " << i;
    EXPECT_EQ(pruned.found, i == kTwisted) << "graph " << i;
    pruned_total += pruned.steps;
    pruned_worst = std::max(pruned_worst, pruned.steps);
    plain_total += GetParam().plain_per_twisted;
  }
  const Outcome plain_first = plain_search(fabric, shape_of_graph(list[0]));
  EXPECT_EQ(plain_first.steps, GetParam().plain_per_twisted);
  const Outcome plain_last = plain_search(fabric, shape_of_graph(list[kTwisted]));
  ASSERT_TRUE(plain_last.found);
  plain_total += plain_last.steps - GetParam().plain_per_twisted;

  LoggedMatch match(fabric, list);
  const uint32_t steps = match.run();
  EXPECT_EQ(steps, pruned_total);
  EXPECT_LE(steps, (kTwisted + 1) * kPrunedBound);
  ASSERT_EQ(match.state.last_node, 7);
  EXPECT_EQ(std::vector<uint8_t>(match.state.perm, match.state.perm + 8), plain_last.perm);
  EXPECT_EQ(match.routes, reference_routes(match.state, list[kTwisted], plain_last.perm, 8));
  ::testing::Test::RecordProperty("plain_steps", std::to_string(plain_total));
  ::testing::Test::RecordProperty("pruned_steps", std::to_string(steps));
  ::testing::Test::RecordProperty("pruned_worst_graph", std::to_string(pruned_worst));
}

INSTANTIATE_TEST_SUITE_P(
    EightNodes, WorstCaseTest,
    ::testing::Values(
        WorstCase{"Cube",
                  {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {2, 4}, {2, 6}, {3, 5}, {3, 6}, {4, 7}, {5, 7}, {6, 7}},
                  109601},
        WorstCase{"Ladder", {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}, 1937}),
    [](const ::testing::TestParamInfo<WorstCase>& row) { return std::string(row.param.name); });

// ---- on boards ----

using Write = std::pair<uint32_t, uint64_t>;  // configuration address, word

std::vector<Write> writes_of(const sim::Machine& machine) {
  std::vector<Write> writes;
  for (const sim::Access& a : machine.cfg_accesses())
    if (a.kind == sim::AccessKind::CfgWrite) writes.push_back({a.where, a.value});
  return writes;
}

void build_board(sim::Board& board, const std::vector<int>& position, const std::vector<FabricLink>& links) {
  for (int p = 0; p < static_cast<int>(position.size()); ++p) board.add_processor();
  board.set_boot_position(position.at(0));
  for (const FabricLink& l : links) board.join(position.at(l.node_a), l.link_a, position.at(l.node_b), l.link_b);
}

// The coherent phase on a second board of the same build, with matching
// replaced by routes written from the plain search's mapping.
std::vector<Write> reference_run(const std::vector<int>& position, const std::vector<FabricLink>& links,
                                 const std::vector<GraphBytes>& list, const ListMatch& match) {
  sim::Board board;
  build_board(board, position, links);
  PlatformConfig config{};
  fabric::FamilyOps ops{};
  fabric::FabricState state;
  EXPECT_TRUE(enter_as_the_entry(state, ops, config));
  board.clear_log();

  state.link_count = 0;
  fabric::fill_bytes(state.fabric_degree, 0, sizeof state.fabric_degree);
  fabric::fill_bytes(state.fabric_adjacency, 0, sizeof state.fabric_adjacency);
  fabric::discover_coherent(&state);
  for (const FullRoute& r : reference_routes(state, list[match.graph], match.perm, ops.max_nodes)) {
    ops.write_full_route(r.node, r.target, r.request, r.response, r.broadcast, &ops);
  }
  fabric::finish_coherent(&state);
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
  return writes_of(board);
}

class BoardComparison : public CoherentTest, public ::testing::WithParamInterface<int> {};

// A random fabric of N processors at shuffled positions, with a host list of
// graphs rewired to the same links per node before its own graph: the
// module's run and the reference run write the same words to the same
// registers in the same order, and the routes pass the routing check.
TEST_P(BoardComparison, EveryRegisterWrittenIsThePlainSearchs) {
  const int n = GetParam();
  Random random(0xB0A2D + n);
  // From five nodes on, a fabric that has other shapes of its links per node.
  Shape fabric = random_fabric(random, n);
  for (int i = 0; i < 40 && n >= 5 && twisted(fabric, random, 1).empty(); ++i) fabric = random_fabric(random, n);
  std::vector<GraphBytes> list = host_list(fabric, random, 3);
  list.insert(list.begin(), graph_bytes(random_fabric(random, n - 1)));  // passed over for its size
  const ListMatch want = plain_list_match(fabric, list);
  ASSERT_EQ(want.graph, static_cast<int>(list.size()) - 1);
  if (n >= 5) {
    EXPECT_GT(list.size(), 2u) << "no other shape with these links per node";
  }
  const std::vector<int> position = random.permutation(n);
  const std::vector<FabricLink> links = wire(n, fabric.edges());
  const std::vector<Write> reference = reference_run(position, links, list, want);

  std::vector<const uint8_t*> pointers;
  for (const GraphBytes& g : list) pointers.push_back(g.data());
  pointers.push_back(nullptr);
  config.topology_list = pointers.data();
  build(position, links);
  run();
  ASSERT_EQ(state.last_node, n - 1);
  EXPECT_EQ(std::vector<uint8_t>(state.perm, state.perm + n), want.perm);
  EXPECT_EQ(writes_of(board), reference);
  expect_clean_routing();
}

INSTANTIATE_TEST_SUITE_P(Sizes, BoardComparison, ::testing::Range(2, kMax + 1));

}  // namespace
}  // namespace coherent_test
