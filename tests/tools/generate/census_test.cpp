// The census: shapes from geng, their boards, and a table that does not
// depend on the number of workers.
#include "fabric-sim/generate/census.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fabric-sim/description/description.h"
#include "tools/tool_cli.h"
#include "topology/canonical_shape.h"

namespace fabric_sim {
namespace {

// graph6: N + 63, then the upper triangle column by column, (0,1), (0,2),
// (1,2), (0,3), ..., six bits to a character (value + 63), high bit first.
TEST(Census, ReadsGraph6) {
  struct Case {
    const char* line;
    int nodes;
    std::vector<std::pair<int, int>> links;
  } cases[] = {
      {"@", 1, {}},
      {"A_", 2, {{0, 1}}},                          // '_' = 32: 100000
      {"C]", 4, {{0, 2}, {0, 3}, {1, 2}, {1, 3}}},  // ']' = 30: 011110, a square 0-2-1-3-0
      {"CF", 4, {{0, 3}, {1, 3}, {2, 3}}},          // 'F' = 7: 000111, a star round node 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Shape s = parse_graph6(c.line);
    EXPECT_EQ(s.nodes, c.nodes);
    std::vector<std::pair<int, int>> links;
    for (const topology::Link& l : s.links) links.push_back({l.a, l.b});
    EXPECT_EQ(links, c.links);
  }
  EXPECT_THROW(parse_graph6("C"), std::invalid_argument);
}

// Links go on each processor's links in increasing number, in the order of
// the shape's links; the boot processor keeps its southbridge link.
TEST(Census, BuildsABoardPerShape) {
  const Shape square = parse_graph6("C]");
  const MachineDescription d = parse_description(*shape_board_text(square, sim::Family::k10h), "square");
  ASSERT_EQ(d.coherent.size(), 4u);
  const int expected[4][4] = {{0, 0, 2, 0}, {0, 1, 3, 0}, {1, 0, 2, 1}, {1, 1, 3, 1}};
  for (size_t i = 0; i < 4; ++i) {
    const CoherentLinkDesc& c = d.coherent[i];
    EXPECT_EQ((std::vector<int>{c.a.position, c.a.link, c.b.position, c.b.link}),
              (std::vector<int>(expected[i], expected[i] + 4)));
  }
  ASSERT_EQ(d.chains.size(), 1u);
  EXPECT_EQ(d.chains[0].host.link, 3);
  EXPECT_EQ(d.processors[0].params.southbridge_link, 3);
}

// Family 0Fh processors have links 0 to 2 and the boot processor keeps link
// 2 for the southbridge: a star round node 0 puts node 1 at position 0; a
// fully connected four (three links each) leaves no processor a link to spare.
TEST(Census, FamilyZeroFhKeepsALinkForTheSouthbridge) {
  Shape star;
  star.nodes = 4;
  star.graph6 = "star";
  star.links = {{0, 1}, {0, 2}, {0, 3}};
  const MachineDescription d = parse_description(*shape_board_text(star, sim::Family::k0Fh), "star");
  ASSERT_EQ(d.coherent.size(), 3u);
  EXPECT_EQ(d.coherent[0].a.position, 0);
  EXPECT_EQ(d.coherent[0].b.position, 1);
  EXPECT_EQ(d.coherent[1].a.position, 1);
  EXPECT_EQ(d.coherent[1].a.link, 1);
  EXPECT_EQ(d.coherent[2].a.link, 2);
  EXPECT_EQ(d.chains[0].host.link, 2);
  EXPECT_FALSE(shape_board_text(parse_graph6("C~"), sim::Family::k0Fh).has_value());
  EXPECT_TRUE(shape_board_text(parse_graph6("C~"), sim::Family::k10h).has_value());
}

std::string census_text(const CensusResult& c, bool json) {
  std::ostringstream out;
  json ? write_census_json(out, c) : write_census(out, c);
  return out.str();
}

// Connected shapes of 1 to 6 nodes: 1, 1, 2, 6, 21, 112. The catalogue holds
// one graph each of 1, 2, 5 and 6 nodes, two of 3 and six of 4; a path of N
// nodes needs a route of N - 1 hops. Every shape boots clean with its graph.
TEST(Census, OneToSixNodesOnFamily10hWhateverTheJobCount) {
  CensusOptions options;
  options.max_nodes = 6;
  options.jobs = 1;
  const CensusResult one = run_census(options, nullptr);
  options.jobs = 4;
  const CensusResult four = run_census(options, nullptr);
  EXPECT_EQ(census_text(one, false), census_text(four, false));
  EXPECT_EQ(census_text(one, true), census_text(four, true));

  EXPECT_TRUE(one.clean());
  const std::vector<CensusRow> rows = one.rows();
  ASSERT_EQ(rows.size(), 7u);
  const size_t shapes[] = {1, 1, 2, 6, 21, 112};
  const size_t catalogue[] = {1, 1, 2, 6, 1, 1};
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const CensusRow& r = rows[n - 1];
    EXPECT_EQ(r.nodes, n);
    EXPECT_EQ(r.shapes, shapes[n - 1]);
    EXPECT_EQ(r.impossible, 0u);
    EXPECT_EQ(r.catalogue_fits, catalogue[n - 1]);
    EXPECT_EQ(r.clean_generated, shapes[n - 1]);
    EXPECT_EQ(r.acyclic_generated, shapes[n - 1]);
    EXPECT_EQ(r.longest_route, n - 1);
  }
  EXPECT_EQ(rows.back().shapes, 143u);
  const std::string text = census_text(one, false);
  EXPECT_TRUE(contains(text, "| 10 | 5 | `` D~{ `` | clean | acyclic")) << text;  // five fully connected
}

// With --tolerate 1 every possible shape's board runs once per link, with
// that link's Link Failure stuck at both ends and the shape's tolerant list
// as its topology list. The runs per node count are the links of all its
// shapes: 2 nodes 1; 3 nodes 2 (path) + 3 (triangle); 4 nodes 3 (path) + 3
// (star) + 4 (triangle with a tail) + 4 (square) + 5 (square with a
// diagonal) + 6 (fully connected) = 25; 5 nodes 130 (the links of geng's 21
// shapes). The largest list of 3 nodes is the path booting at an end: its
// own graph, then P0 with its neighbour, then P0 alone, 19 + 9 + 3 bytes and
// 4 pointers of 4 bytes, 47. Of 4 nodes, the triangle with a tail: its own
// graph, the triangle (tail lost), the star and the path (a triangle link
// lost), 3 x 33 + 19 + 5 x 4 = 138. A loss leaves at most a path of N nodes.
TEST(Census, EveryShapeComesUpWholeAfterEveryLostLink) {
  if (!topology::can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: no tolerant lists";
  CensusOptions options;
  options.max_nodes = 5;
  options.tolerate = 1;
  options.jobs = 1;
  const CensusResult one = run_census(options, nullptr);
  options.jobs = 3;
  EXPECT_EQ(census_text(one, true), census_text(run_census(options, nullptr), true));
  EXPECT_TRUE(one.clean());
  const std::vector<CensusRow> rows = one.rows();
  const size_t runs[] = {0, 1, 5, 25, 130};
  const size_t largest[] = {1, 2, 3, 4};
  const size_t bytes[] = {3 + 8, 9 + 3 + 12, 47, 138};
  const int longest[] = {0, 0, 2, 3, 4};
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const CensusRow& r = rows[n - 1];
    EXPECT_EQ(r.lost_runs, runs[n - 1]);
    EXPECT_EQ(r.lost_whole, runs[n - 1]);
    if (n <= 4) {
      EXPECT_EQ(r.largest_list, largest[n - 1]);
      EXPECT_EQ(r.largest_list_bytes, bytes[n - 1]);
    }
    EXPECT_EQ(r.longest_after_loss, longest[n - 1]);
  }
  EXPECT_EQ(rows.back().lost_runs, 161u);
  const std::string text = census_text(one, false);
  EXPECT_TRUE(contains(text, "| 4 | 6 | 25 | 25 | 4 | 138 | 3 | ")) << text;
  EXPECT_TRUE(contains(text, "Lost links (--tolerate 1)")) << text;
  EXPECT_TRUE(
      contains(text, "| longest route after a loss | most matching steps |\n|--:|--:|--:|--:|--:|--:|--:|--:|\n"))
      << text;
}

// A run that does not come up whole makes the census unclean, and says why.
TEST(Census, ALostLinkRunThatIsNotWholeMakesTheCensusUnclean) {
  CensusResult c;
  c.options.max_nodes = 2;
  c.options.tolerate = 1;
  ShapeOutcome s;
  s.nodes = 2;
  s.graph6 = "A_";
  s.possible = s.generated_clean = true;
  s.lost = LostLinkRuns{2, 24, 1, 0, 0, 3, "P0 L0 - P1 L0 lost: 0 of the 1 processors discovery still reaches came up"};
  c.shapes = {s};
  EXPECT_FALSE(c.clean());
  EXPECT_TRUE(contains(census_text(c, false), "A_ (2 nodes): 1 of 1 runs; P0 L0 - P1 L0 lost: 0 of the 1"));
}

}  // namespace
}  // namespace fabric_sim
