// The topology graph computed for a described board, and the graph command.
#include "fabric-sim/generate/graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/generate/emit_c.h"
#include "fabric-sim/run/run.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

MachineDescription with_generated_graph(MachineDescription d) {
  d.platform.host_topologies = true;
  d.platform.topologies = {generate_topology_graph(d)};
  return d;
}

// Every example board whose checks are meant to pass, and the ring no
// catalogue graph fits, pass every model check with the graph generated for
// them as the platform's only topology graph.
TEST(Graph, EveryExampleBootsCleanWithItsGeneratedGraph) {
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    const std::string name = entry.path().stem().string();
    if (name == "override-mismatch") continue;  // fails its chain check by design, whatever the routes
    SCOPED_TRACE(name);
    const RunResult r = run_machine(with_generated_graph(load_description(entry.path().string())));
    for (const sim::CheckResult& c : r.checks) EXPECT_TRUE(c.ok()) << c.name << ": " << c.problems.front();
    EXPECT_TRUE(r.dependencies.acyclic()) << sim::verdict_text(r.dependencies);
    EXPECT_EQ(r.nodes_found(), r.processors.size());
  }
}

// The companion example carries exactly the graph the generator makes for
// the unmatched ring, so the two stay one board.
TEST(Graph, RingCompanionCarriesTheRingsGeneratedGraph) {
  const MachineDescription unmatched = load_description(kExamples + "ring-5-unmatched.toml");
  const MachineDescription companion = load_description(kExamples + "ring-5-generated.toml");
  ASSERT_TRUE(companion.platform.host_topologies);
  ASSERT_EQ(companion.platform.topologies.size(), 1u);
  EXPECT_EQ(companion.platform.topologies[0], generate_topology_graph(unmatched));
  EXPECT_EQ(companion.processors.size(), unmatched.processors.size());
  EXPECT_EQ(companion.coherent.size(), unmatched.coherent.size());

  const RunResult before = run_machine(unmatched);
  EXPECT_FALSE(before.clean());
  EXPECT_TRUE(std::any_of(before.events.begin(), before.events.end(),
                          [](const Event& e) { return e.name() == "EV_COH_UNMATCHED"; }));
  EXPECT_TRUE(run_machine(companion).clean());
}

// Two processors joined twice: one adjacency, the catalogue's two-node graph.
// | cell  | broadcast mask                    | routes byte              |
// | (0,0) | 0x02: node 0's broadcasts to 1    | 0xFF: the node itself    |
// | (0,1) | 0x00: node 0 passes 1's on to none | 0x11: requests, responses to 1 |
// | (1,0) | 0x00                              | 0x00: to node 0          |
// | (1,1) | 0x01: node 1's broadcasts to 0    | 0xFF                     |
TEST(Graph, TwoSocketBoardInEveryForm) {
  std::string out;
  ASSERT_EQ(cli({"graph", kExamples + "two-socket.toml", "--only", "rows"}, &out), kExitClean);
  EXPECT_EQ(out, "  [[platform.topology]]\n  rows = [\"02FF 0011\",\n          \"0000 01FF\"]\n");
  ASSERT_EQ(cli({"graph", kExamples + "two-socket.toml", "--only", "c"}, &out), kExitClean);
  EXPECT_TRUE(contains(out,
                       "static const uint8_t two_socket_topology[9] = {\n"
                       "    0x02,\n"
                       "    0x02, 0xFF, 0x00, 0x11, /* node 0 */\n"
                       "    0x00, 0x00, 0x01, 0xFF, /* node 1 */\n"
                       "};\n"
                       "static const uint8_t* const two_socket_topology_list[] = {two_socket_topology, 0};\n"))
      << out;
  ASSERT_EQ(cli({"graph", kExamples + "two-socket.toml", "--only", "json"}, &out), kExitClean);
  const nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["nodes"], 2);
  EXPECT_EQ(j["bytes"], (std::vector<int>{2, 0x02, 0xFF, 0x00, 0x11, 0x00, 0x00, 0x01, 0xFF}));
  EXPECT_EQ(j["builtin_graph"], 1);
  EXPECT_TRUE(j["channel_dependencies"]["acyclic"].get<bool>());
}

TEST(Graph, ReportSaysWhenTheCatalogueFitsAndWhyRoutesGrewLonger) {
  std::string out;
  ASSERT_EQ(cli({"graph", kExamples + "square-4.toml"}, &out), kExitClean);
  EXPECT_TRUE(contains(out, "The built-in catalogue already fits this board (graph 7)")) << out;
  EXPECT_TRUE(contains(out, "Every route is a shortest path."));
  EXPECT_TRUE(contains(out, "[[platform.topology]]"));
  EXPECT_TRUE(contains(out, "static const uint8_t square_4_topology[33]"));
  EXPECT_TRUE(contains(out, "\"schema_version\":1"));

  ASSERT_EQ(cli({"graph", kExamples + "ring-5-unmatched.toml"}, &out), kExitClean);
  EXPECT_TRUE(contains(out, "No graph of the built-in catalogue fits this board")) << out;
  EXPECT_TRUE(contains(out, "breadth-first tree from P0"));
  EXPECT_TRUE(contains(out, "  P2>P4  3 hops (shortest 2)\n  P4>P2  3 hops (shortest 2)\n"));
  EXPECT_TRUE(contains(out, "Longest route: 3 hops"));
  EXPECT_TRUE(contains(out, "Channel dependencies: acyclic, requests and responses"));
}

// P1 L1 - P3 L0 fails for good: the module finds the square as the chain
// P1-P0-P2-P3, and so does the graph.
TEST(Graph, LinksThatStayFailedAreLeftOut) {
  const BoardGraph b = board_graph(load_description(kExamples + "faults.toml"));
  ASSERT_EQ(b.left_out.size(), 1u);
  EXPECT_EQ(b.left_out[0].a.position, 1);
  EXPECT_EQ(b.left_out[0].b.position, 3);
  EXPECT_EQ(b.links.size(), 3u);
  EXPECT_EQ(b.builtin, 4);
  std::string out;
  ASSERT_EQ(cli({"graph", kExamples + "faults.toml"}, &out), kExitClean);
  EXPECT_TRUE(contains(out, "Left out: P1 L1 - P3 L0, whose Link Failure stays set")) << out;
}

// `emit-c --graph` writes the generated graph as the firmware's topology list.
TEST(Graph, EmitCWithGraphTakesTheGeneratedGraph) {
  const std::string file = kExamples + "ring-5-unmatched.toml";
  std::string out, err;
  ASSERT_EQ(cli({"emit-c", file, "--graph"}, &out, &err), kExitClean) << err;
  const MachineDescription d = load_description(file);
  EmitOptions options;
  options.topologies = TopologyList{generate_topology_graph(d)};
  EXPECT_EQ(out, emit_c(d, options));
}

// ---- lists that tolerate lost links ----

// Without --tolerate the list is the board's own graph, the one graph the
// generator makes for the fabric.
TEST(Graph, WithoutToleranceTheListIsTheBoardsOwnGraph) {
  const MachineDescription d = load_description(kExamples + "ring-5-unmatched.toml");
  const std::vector<std::vector<uint8_t>> list = generate_topology_list(d, 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], generate_topology_graph(d));
}

// The ring P0-P1-P2-P3-P4-P0 (links 0 to 4 in that order). One lost link
// leaves a chain of five, whichever it is. Two lost links cut the ring in two
// parts; discovery reaches the part of P0: two links next to each other cut
// out the processor between them (P0 alone when P0 is that one, else a chain
// of four), two others leave chains of three and two. Graphs by the first
// loss that leaves them, each of 1 + 2 N^2 bytes:
// | graph | nodes | first loss      | processors   | losses served              | bytes |
// | 0     | 5     | none            | P0-P4        | the whole ring             | 51    |
// | 1     | 5     | 0               | P0-P4        | 0, 1, 2, 3, 4              | 51    |
// | 2     | 4     | 0 and 1         | P0 P2 P3 P4  | 0+1, 1+2, 2+3, 3+4         | 33    |
// | 3     | 3     | 0 and 2         | P0 P3 P4     | 0+2, 1+3, 2+4              | 19    |
// | 4     | 2     | 0 and 3         | P0 P4        | 0+3, 1+4                   | 9     |
// | 5     | 1     | 0 and 4         | P0           | 0+4                        | 3     |
TEST(Graph, RingListHoldsOneGraphPerShapeTheLossOfTwoLinksLeaves) {
  if (!topology::can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: no tolerant lists";
  const BoardGraph b = board_graph(load_description(kExamples + "ring-5-unmatched.toml"), 2);
  ASSERT_EQ(b.list.graphs.size(), 6u);
  const std::vector<int> nodes = {5, 5, 4, 3, 2, 1};
  const std::vector<size_t> serves = {1, 5, 4, 3, 2, 1};
  const std::vector<std::vector<int>> processors = {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {0, 2, 3, 4},
                                                    {0, 3, 4},       {0, 4},          {0}};
  for (size_t g = 0; g < 6; ++g) {
    SCOPED_TRACE("graph " + std::to_string(g));
    EXPECT_EQ(b.list.graphs[g].graph.nodes, nodes[g]);
    EXPECT_EQ(b.list.graphs[g].serves.size(), serves[g]);
    EXPECT_EQ(b.list.graphs[g].graph_processor, processors[g]);
    EXPECT_EQ(b.list.graphs[g].graph.bytes.size(), 1u + 2u * static_cast<size_t>(nodes[g] * nodes[g]));
  }
  EXPECT_EQ(loss_text(b, b.list.graphs[5].serves.front()), "P0 L0 - P1 L0 and P4 L1 - P0 L1");
}

// What each K costs the ring in .rodata: the graphs' bytes and a 4-byte
// pointer for each graph and the null that ends the list.
// | K | graphs | graph bytes           | pointers | total |
// | 0 | 1      | 51                    | 8        | 59    |
// | 1 | 2      | 51 + 51               | 12       | 114   |
// | 2 | 6      | 51 + 51 + 33 + 19 + 9 + 3 | 28   | 194   |
// Fabrics served: the whole ring, then its 5 single losses and 10 pairs.
TEST(Graph, JsonGivesTheListAndWhatEachToleranceCosts) {
  if (!topology::can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: no tolerant lists";
  std::string out, err;
  ASSERT_EQ(cli({"graph", kExamples + "ring-5-unmatched.toml", "--tolerate", "1", "--only", "json"}, &out, &err),
            kExitClean)
      << err;
  const nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["tolerate"], 1);
  ASSERT_EQ(j["list"].size(), 2u);
  EXPECT_EQ(j["list"][0]["bytes"], j["bytes"]);
  EXPECT_EQ(j["list"][1]["lost_links"], 1);
  EXPECT_EQ(j["list"][1]["serves"], nlohmann::json::parse("[[0], [1], [2], [3], [4]]"));
  ASSERT_EQ(j["tolerance"].size(), 3u);
  const std::vector<int> graphs = {1, 2, 6}, rodata = {59, 114, 194}, fabrics = {1, 6, 16};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("K = " + std::to_string(k));
    EXPECT_EQ(j["tolerance"][k]["tolerate"], k);
    EXPECT_EQ(j["tolerance"][k]["graphs"], graphs[k]);
    EXPECT_EQ(j["tolerance"][k]["rodata_bytes"], rodata[k]);
    EXPECT_EQ(j["tolerance"][k]["fabrics"], fabrics[k]);
    EXPECT_GE(j["tolerance"][k]["most_matching_steps"], j["tolerance"][k]["whole_fabric_steps"]);
  }
}

TEST(Graph, ReportTabulatesEachToleranceAndTheList) {
  if (!topology::can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: no tolerant lists";
  std::string out;
  ASSERT_EQ(cli({"graph", kExamples + "ring-5-unmatched.toml", "--tolerate", "2"}, &out), kExitClean);
  EXPECT_TRUE(contains(out, "  K    graphs  .rodata bytes  fabrics served  most matching steps")) << out;
  EXPECT_TRUE(contains(out, "\n  2 *  6       194            16 ")) << out;
  EXPECT_TRUE(contains(out, "The list (--tolerate 2), in the order matching tries it:")) << out;
  EXPECT_TRUE(contains(out, "  graph 5: 1 node, P0; P0 L0 - P1 L0 and P4 L1 - P0 L1 lost; longest route 0 hops"))
      << out;
}

// The rows of a tolerant list read back as the description's topology list,
// and the ring with it comes up whole after the loss of any one link.
TEST(Graph, RowsOfTheListMakeTheRingSurviveALostLink) {
  if (!topology::can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: no tolerant lists";
  const std::string file = kExamples + "ring-5-unmatched.toml";
  std::string rows;
  ASSERT_EQ(cli({"graph", file, "--tolerate", "1", "--only", "rows"}, &rows), kExitClean);
  EXPECT_TRUE(contains(rows, "  # graph 1: 5 nodes, every processor; P0 L0 - P1 L0 lost, and 4 more losses\n")) << rows;
  const MachineDescription d =
      parse_description(read_description_file(file) + rows, "ring+list");  // [platform] ends the file
  EXPECT_EQ(d.platform.topologies, generate_topology_list(load_description(file), 1));
  for (size_t lost = 0; lost < d.coherent.size(); ++lost) {
    SCOPED_TRACE("lost link " + std::to_string(lost));
    MachineDescription faulty = d;
    for (const LinkEnd& end : {d.coherent[lost].a, d.coherent[lost].b}) {
      LinkFaultDesc f;
      f.where = end;
      f.failure = sim::LinkFailure::kSticks;
      faulty.faults.push_back(f);
    }
    const RunResult r = run_machine(faulty);
    EXPECT_TRUE(r.clean()) << r.checks.front().name;
    EXPECT_EQ(r.nodes_found(), 5u);
  }
}

TEST(Graph, CInitialisersNameEachGraphOfTheList) {
  if (!topology::can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: no tolerant lists";
  std::string out;
  ASSERT_EQ(cli({"graph", kExamples + "ring-5-unmatched.toml", "--tolerate", "1", "--only", "c"}, &out), kExitClean);
  EXPECT_TRUE(contains(out, "static const uint8_t ring_5_unmatched_topology_0[51] = {")) << out;
  EXPECT_TRUE(contains(out, "static const uint8_t ring_5_unmatched_topology_1[51] = {")) << out;
  EXPECT_TRUE(contains(out,
                       "static const uint8_t* const ring_5_unmatched_topology_list[] = {ring_5_unmatched_topology_0, "
                       "ring_5_unmatched_topology_1, 0};\n"))
      << out;
}

TEST(Graph, EmitCWithGraphAndToleranceTakesTheWholeList) {
  if (!topology::can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: no tolerant lists";
  const std::string file = kExamples + "ring-5-unmatched.toml";
  std::string out, err;
  ASSERT_EQ(cli({"emit-c", file, "--graph", "--tolerate", "2"}, &out, &err), kExitClean) << err;
  const MachineDescription d = load_description(file);
  EmitOptions options;
  options.topologies = generate_topology_list(d, 2);
  ASSERT_EQ(options.topologies->size(), 6u);
  EXPECT_EQ(out, emit_c(d, options));
}

TEST(Graph, ToleranceOutsideZeroToTwoOrWithoutGraphIsRefused) {
  const std::string file = kExamples + "ring-5-unmatched.toml";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"graph", file, "--tolerate", "3"},
                                             {"graph", file, "--tolerate", "-1"},
                                             {"emit-c", file, "--tolerate", "1"}}) {
    std::string out, err;
    EXPECT_EQ(cli(args, &out, &err), kExitBadInput) << args[2];
    EXPECT_FALSE(err.empty());
  }
}

// A build that cannot tell shapes apart refuses a list past the board's own graph.
TEST(Graph, WithoutNautyToleranceIsRefusedPlainly) {
  if (topology::can_tell_shapes_apart()) GTEST_SKIP() << "built with nauty";
  std::string out, err;
  EXPECT_EQ(cli({"graph", kExamples + "ring-5-unmatched.toml", "--tolerate", "1"}, &out, &err), kExitBadInput);
  EXPECT_TRUE(contains(err, "cannot tell fabric shapes apart")) << err;
  EXPECT_EQ(cli({"graph", kExamples + "ring-5-unmatched.toml"}, &out, &err), kExitClean);
}

TEST(Graph, ProcessorsOutsideTheFabricHaveNoGraph) {
  const MachineDescription d =
      parse_description("[[processor]]\nfamily = \"10h\"\n[[processor]]\nfamily = \"10h\"\n", "apart.toml");
  EXPECT_THROW(board_graph(d), DescriptionError);
}

}  // namespace
}  // namespace fabric_sim
