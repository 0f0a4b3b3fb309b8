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

TEST(Graph, ProcessorsOutsideTheFabricHaveNoGraph) {
  const MachineDescription d =
      parse_description("[[processor]]\nfamily = \"10h\"\n[[processor]]\nfamily = \"10h\"\n", "apart.toml");
  EXPECT_THROW(board_graph(d), DescriptionError);
}

}  // namespace
}  // namespace fabric_sim
