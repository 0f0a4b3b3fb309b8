// The built-in topology catalogue: order and sizes, the links each graph
// declares, a few cells byte for byte, the structural rules every built-in
// graph keeps, and the rules a host graph must keep to be used at all.
#include "coherent/topology_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using fabric::TopologyGraph;

using Edge = std::pair<int, int>;

std::vector<TopologyGraph> catalogue() {
  std::vector<TopologyGraph> graphs;
  for (fabric::TopologyList g = fabric::builtin_topologies(); *g != nullptr; ++g) graphs.push_back(*g);
  return graphs;
}

std::vector<Edge> all_pairs(int n) {
  std::vector<Edge> edges;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) edges.push_back({a, b});
  return edges;
}

struct CatalogueRow {
  int nodes;
  std::vector<Edge> links;
  std::vector<int> links_per_node;
};

// The catalogue's own table: size, links, links per node, in catalogue order.
std::vector<CatalogueRow> catalogue_rows() {
  return {
      {1, {}, {0}},
      {2, {{0, 1}}, {1, 1}},
      {3, {{0, 1}, {0, 2}}, {2, 1, 1}},
      {3, all_pairs(3), {2, 2, 2}},
      {4, {{0, 1}, {0, 2}, {1, 3}}, {2, 2, 1, 1}},
      {4, {{0, 2}, {1, 2}, {2, 3}}, {1, 1, 3, 1}},
      {4, {{0, 1}, {0, 2}, {1, 2}, {1, 3}}, {2, 3, 2, 1}},
      {4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {2, 2, 2, 2}},
      {4, {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}, {2, 3, 3, 2}},
      {4, all_pairs(4), {3, 3, 3, 3}},
      {5, all_pairs(5), {4, 4, 4, 4, 4}},
      {6, all_pairs(6), {5, 5, 5, 5, 5, 5}},
      {7, all_pairs(7), {6, 6, 6, 6, 6, 6, 6}},
      {8, all_pairs(8), {7, 7, 7, 7, 7, 7, 7, 7}},
      {8, {{0, 1}, {0, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 7}}, {2, 2, 3, 3, 3, 3, 2, 2}},
      {8, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}, {2, 2, 3, 3, 3, 3, 2, 2}},
  };
}

TEST(TopologyCatalogue, SixteenGraphsInCatalogueOrderThenTheEnd) {
  const std::vector<int> sizes = {1, 2, 3, 3, 4, 4, 4, 4, 4, 4, 5, 6, 7, 8, 8, 8};
  std::vector<TopologyGraph> graphs = catalogue();
  ASSERT_EQ(graphs.size(), 16u);
  EXPECT_EQ(fabric::builtin_topologies()[16], nullptr);
  for (size_t i = 0; i < graphs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fabric::graph_node_count(graphs[i]), sizes[i]);
  }
}

TEST(TopologyCatalogue, EveryGraphLinksExactlyItsListedPairs) {
  std::vector<TopologyGraph> graphs = catalogue();
  std::vector<CatalogueRow> rows = catalogue_rows();
  ASSERT_EQ(graphs.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("graph " + std::to_string(i));
    const CatalogueRow& row = rows[i];
    std::set<Edge> listed(row.links.begin(), row.links.end());
    for (int a = 0; a < row.nodes; ++a) {
      int degree = 0;
      for (int b = 0; b < row.nodes; ++b) {
        bool linked = fabric::graph_is_linked(graphs[i], a, b);
        degree += linked;
        EXPECT_EQ(linked, listed.count({std::min(a, b), std::max(a, b)}) != 0) << a << "-" << b;
      }
      EXPECT_EQ(degree, row.links_per_node[a]) << "node " << a;
    }
  }
}

// Cell bytes as the catalogue lists them: broadcast mask, then routes
// (request in bits 3:0, response in bits 7:4).
TEST(TopologyCatalogue, CellsByteForByte) {
  struct Cell {
    int graph, a, b;
    uint8_t mask, request, response;
  };
  const Cell cells[] =
      {
          {0, 0, 0, 0x00, 0xF, 0xF},
          {5, 2, 0, 0x0A, 0x0, 0x0},  // the star's centre forwards node 0's broadcasts to 1 and 3
          {6, 1, 1, 0x0D, 0xF, 0xF},
          {8, 2, 3, 0x01, 0x3, 0x3},
          {13, 3, 3, 0xF7, 0xF, 0xF},  // fully connected: own broadcasts to all seven others
          {13, 6, 2, 0x00, 0x2, 0x2},
          {14, 0, 3, 0x00, 0x2, 0x1},  // requests through node 2, responses through node 1
          {14, 3, 4, 0x22, 0x4, 0x4},
          {14, 7, 4, 0x00, 0x5, 0x6},
          {15, 5, 5, 0x98, 0xF, 0xF},
          {15, 2, 0, 0x18, 0x0, 0x0},
      };
  std::vector<TopologyGraph> graphs = catalogue();
  for (const Cell& c : cells) {
    SCOPED_TRACE("graph " + std::to_string(c.graph) + " cell (" + std::to_string(c.a) + ", " + std::to_string(c.b) +
                 ")");
    TopologyGraph g = graphs[c.graph];
    EXPECT_EQ(fabric::graph_broadcast_mask(g, c.a, c.b), c.mask);
    EXPECT_EQ(fabric::graph_request_route(g, c.a, c.b), c.request);
    EXPECT_EQ(fabric::graph_response_route(g, c.a, c.b), c.response);
  }
}

TEST(TopologyCatalogue, WholeGraphsByteForByte) {
  const std::vector<uint8_t> single = {1, 0x00, 0xFF};
  const std::vector<uint8_t> pair = {2, 0x02, 0xFF, 0x00, 0x11, 0x00, 0x00, 0x01, 0xFF};
  // clang-format off
  const std::vector<uint8_t> square = {
      4,
      0x06, 0xFF, 0x00, 0x11, 0x02, 0x22, 0x00, 0x22,
      0x00, 0x00, 0x09, 0xFF, 0x00, 0x33, 0x01, 0x33,
      0x08, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x00, 0x33,
      0x00, 0x11, 0x04, 0x11, 0x00, 0x22, 0x06, 0xFF,
  };
  // clang-format on
  std::vector<TopologyGraph> graphs = catalogue();
  EXPECT_EQ(std::vector<uint8_t>(graphs[0], graphs[0] + single.size()), single);
  EXPECT_EQ(std::vector<uint8_t>(graphs[1], graphs[1] + pair.size()), pair);
  EXPECT_EQ(std::vector<uint8_t>(graphs[7], graphs[7] + square.size()), square);
}

// Diagonal routes byte 0xFF; no broadcast bit for the row's own node or at or
// above N; every off-diagonal route and broadcast bit names a linked node.
TEST(TopologyCatalogue, StructuralRulesHoldInEveryGraph) {
  std::vector<TopologyGraph> graphs = catalogue();
  for (size_t i = 0; i < graphs.size(); ++i) {
    SCOPED_TRACE("graph " + std::to_string(i));
    TopologyGraph g = graphs[i];
    int n = fabric::graph_node_count(g);
    EXPECT_TRUE(fabric::graph_is_usable(g));
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        SCOPED_TRACE("cell (" + std::to_string(a) + ", " + std::to_string(b) + ")");
        uint8_t mask = fabric::graph_broadcast_mask(g, a, b);
        EXPECT_EQ(mask >> n, 0);
        EXPECT_EQ(mask & (1 << a), 0);
        for (int k = 0; k < n; ++k) {
          if (mask & (1 << k)) {
            EXPECT_TRUE(fabric::graph_is_linked(g, a, k));
          }
        }
        EXPECT_EQ(fabric::graph_is_linked(g, a, b), fabric::graph_is_linked(g, b, a));
        if (a == b) {
          // The routes byte 0xFF: both routes the node itself.
          EXPECT_EQ(fabric::graph_request_route(g, a, b), fabric::kGraphSelf);
          EXPECT_EQ(fabric::graph_response_route(g, a, b), fabric::kGraphSelf);
        } else {
          EXPECT_TRUE(fabric::graph_is_linked(g, a, fabric::graph_request_route(g, a, b)));
          EXPECT_TRUE(fabric::graph_is_linked(g, a, fabric::graph_response_route(g, a, b)));
        }
      }
    }
  }
}

// A graph the route writer could not turn into links of the fabric is passed
// over. Each faulty graph is a copy of the chain 1-0-2 with one fault; the
// one-byte graphs are exactly one byte long, so reading past N would show.
TEST(TopologyCatalogue, UnusableGraphsAreRecognised) {
  // clang-format off
  const std::vector<uint8_t> chain = {
      3,
      0x06, 0xFF, 0x04, 0x11, 0x02, 0x22,
      0x00, 0x00, 0x01, 0xFF, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x01, 0xFF,
  };
  // clang-format on
  ASSERT_TRUE(fabric::graph_is_usable(chain.data()));
  // The row's own broadcast bit is never needed, and allowed: cell (0, 0) 0x07.
  std::vector<uint8_t> own_bit = chain;
  own_bit[1] = 0x07;
  EXPECT_TRUE(fabric::graph_is_usable(own_bit.data()));
  struct Fault {
    const char* what;
    size_t byte;  // offset in the chain graph
    uint8_t value;
  };
  const Fault faults[] = {
      {"broadcast bit at N", 1 + 2 * (0 * 3 + 0), 0x0E},
      {"broadcast bit of an unlinked node", 1 + 2 * (1 * 3 + 1), 0x05},
      {"response route through an unlinked node", 2 + 2 * (1 * 3 + 2), 0x20},
      {"request route to the row's own node", 2 + 2 * (1 * 3 + 2), 0x01},
      {"route to node 0xF off the diagonal", 2 + 2 * (2 * 3 + 1), 0xF0},
      {"route to a node at or above N", 2 + 2 * (2 * 3 + 1), 0x05},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    std::vector<uint8_t> graph = chain;
    graph[f.byte] = f.value;
    EXPECT_FALSE(fabric::graph_is_usable(graph.data()));
  }
  for (uint8_t n : {0, 9, 0xFF}) {
    SCOPED_TRACE(int{n});
    std::vector<uint8_t> graph = {n};
    EXPECT_FALSE(fabric::graph_is_usable(graph.data()));
  }
}

// Linked means "request route of cell (a, b) is b", on the diagonal too: a
// host graph whose cell (1, 1) has routes byte 0xF1 (request route 1) links
// node 1 to itself, which the built-in graphs' 0xFF never does.
TEST(TopologyCatalogue, DiagonalRequestRouteToItselfLinksANodeToItself) {
  const std::vector<uint8_t> self_linked = {2, 0x02, 0xFF, 0x00, 0x11, 0x00, 0x00, 0x01, 0xF1};
  EXPECT_FALSE(fabric::graph_is_linked(self_linked.data(), 0, 0));
  EXPECT_TRUE(fabric::graph_is_linked(self_linked.data(), 1, 1));
  EXPECT_TRUE(fabric::graph_is_linked(self_linked.data(), 0, 1));
  EXPECT_TRUE(fabric::graph_is_linked(self_linked.data(), 1, 0));
}

}  // namespace
