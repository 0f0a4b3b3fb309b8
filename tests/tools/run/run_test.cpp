// Runs of described machines and how they are told: the report's content,
// JSON, the Graphviz graph, the decoded trace and the exit status.
#include "fabric-sim/run/run.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "coherent/topology_catalogue.h"
#include "fabric-sim/cli/cli.h"
#include "fabric-sim/description/default_machine.h"
#include "fabric-sim/report/reports.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

// Two family 10h processors joined by L0-L0 and L1-L1, one southbridge device
// on P0 L2, bus numbers from 0x00 in steps of 0x20, only on_event provided.
TEST(Run, TwoSocketRoad) {
  const RunResult r = run_machine(load_description(kExamples + "two-socket.toml"));
  EXPECT_TRUE(r.clean());
  for (const sim::CheckResult& c : r.checks) EXPECT_TRUE(c.ok()) << c.name << ": " << c.problems.front();

  // P1 is found over node 0's link 0 and numbered 1; its second link adds a
  // pair without an event; the chain's one device is at depth 0.
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].name(), "EV_COH_NODE_ADDED");
  EXPECT_EQ(r.events[0].fields_text(), "node=0 link=0 new_node=1");
  EXPECT_EQ(r.events[1].name(), "EV_NC_CHAIN_END");
  EXPECT_EQ(r.events[1].fields_text(), "node=0 link=2 last_depth=0");

  ASSERT_EQ(r.routes.size(), 2u);
  // Routes between the two nodes go over the link of the first recorded pair:
  // bit 1 + L for link L, so link 0 is 0x2; bit 0 is the node itself.
  EXPECT_EQ(r.routes[0].entries.at(1).request, 0x2u);
  EXPECT_EQ(r.routes[0].entries.at(1).response, 0x2u);
  EXPECT_EQ(r.routes[0].entries.at(0).request, 0x1u);

  ASSERT_EQ(r.chains.size(), 1u);
  EXPECT_EQ(r.chains[0].map_entry, 0);
  EXPECT_EQ(r.chains[0].bus_base, 0x00);
  EXPECT_EQ(r.chains[0].bus_limit, 0x1F);
  EXPECT_EQ(r.chains[0].devices.at(0).unit_id, 1);

  // | node | F0 0x164 bits 23:16 (links to the other node) | bits 15:0 |
  // | N0   | 0x03: links 0 and 1                           | 0x0107 (other node 1 in bits 10:8) |
  // | N1   | 0x03                                          | 0x0007 |
  ASSERT_EQ(r.traffic.size(), 2u);
  EXPECT_EQ(r.traffic[0].distribution, 0x00030107u);
  EXPECT_EQ(r.traffic[1].distribution, 0x00030007u);
}

TEST(Run, DefaultMachineGangsTheSplitLink) {
  const RunResult r = run_machine(default_machine());
  EXPECT_TRUE(r.clean());
  EXPECT_EQ(r.nodes_found(), 4u);
  // Five coherent links described, the two sublinks of P0 L0 - P1 L0 shown as one.
  const size_t coherent =
      static_cast<size_t>(std::count_if(r.links.begin(), r.links.end(), [](const LinkView& l) { return l.coherent; }));
  EXPECT_EQ(coherent, 4u);
  const LinkView& ganged = r.links.front();
  EXPECT_TRUE(ganged.ganged);
  EXPECT_EQ(ganged.a.label, "P0 L0");
  EXPECT_EQ(ganged.b.label, "P1 L0");
  EXPECT_EQ(ganged.a.width_out, 16u);
  EXPECT_EQ(ganged.b.width_out, 16u);
}

TEST(Run, ReportTellsEverySectionAndTheVerdictLast) {
  std::string out;
  ASSERT_EQ(cli({}, &out), kExitClean);
  size_t at = 0;
  for (const char* section : {"Events (", "Processors (", "Routing tables", "IO chains", "Links (",
                              "Traffic distribution and buffers", "Checks", "Verdict: clean"}) {
    const size_t found = out.find(section, at);
    ASSERT_NE(found, std::string::npos) << section;
    at = found;
  }
  EXPECT_TRUE(contains(out, "EV_COH_NODE_ADDED  node=0 link=0 new_node=1"));
  EXPECT_TRUE(contains(out, "yes, both sublinks"));
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

TEST(Run, JsonDotAndTraceOutputs) {
  const RunResult r = run_machine(load_description(kExamples + "two-socket.toml"), RunOptions{true});
  std::ostringstream json, dot, trace;
  write_json_report(json, r);
  write_dot(dot, r);
  write_trace(trace, r.trace);

  const std::string j = json.str();
  EXPECT_TRUE(contains(j, "\"clean\": true"));
  EXPECT_TRUE(contains(j, "\"name\": \"EV_COH_NODE_ADDED\""));
  EXPECT_TRUE(contains(j, "\"distribution\": 196871"));  // 0x00030107
  EXPECT_EQ(std::count(j.begin(), j.end(), '{'), std::count(j.begin(), j.end(), '}'));

  EXPECT_EQ(dot.str().find("graph fabric {"), dot.str().find('\n') + 1);
  EXPECT_TRUE(contains(dot.str(), "P0 -- P1"));
  EXPECT_TRUE(contains(dot.str(), "P0 -- c0d0"));

  // The first access is node 0's family and model register (function 3 0xFC),
  // which the family selection reads before anything else.
  ASSERT_FALSE(r.trace.empty());
  EXPECT_EQ(r.trace.size(), r.config_accesses);
  EXPECT_FALSE(r.trace[0].write);
  EXPECT_EQ(r.trace[0].target, "node 0");
  EXPECT_EQ(r.trace[0].function, 3);
  EXPECT_EQ(r.trace[0].reg, 0xFC);
  EXPECT_EQ(r.trace[0].register_name, "CPUID family and model");
  EXPECT_TRUE(std::any_of(r.trace.begin(), r.trace.end(), [](const TraceEntry& t) {
    return t.write && t.register_name == "routing entry for node 1";
  }));
  EXPECT_TRUE(std::any_of(r.trace.begin(), r.trace.end(), [](const TraceEntry& t) {
    return t.write && t.target.rfind("bus 0x00 dev 00", 0) == 0 && t.register_name == "slave/primary header";
  }));
}

TEST(Run, ExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--quiet"}, kExitClean},
      {{"run", kExamples + "square-4.toml", "-q"}, kExitClean},
      {{"run", kExamples + "override-mismatch.toml", "-q"}, kExitCheckFailed},
      {{"run", kExamples + "ring-5-unmatched.toml", "-q"}, kExitCheckFailed},
      {{"check", kExamples + "ring-5-unmatched.toml"}, kExitClean},
      {{"--help"}, kExitClean},
      {{"run"}, kExitBadInput},
      {{"run", kExamples + "no-such-board.toml"}, kExitBadInput},
      {{"--no-such-option"}, kExitBadInput},
      {{"run", kExamples + "square-4.toml", "--json", "/no/such/dir/out.json"}, kExitBadInput},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(cli(c.args), c.status);
  }
}

TEST(Run, StandardOutputTakesTheJsonInsteadOfTheReport) {
  std::string out;
  ASSERT_EQ(cli({"--json", "-"}, &out), kExitClean);
  EXPECT_EQ(out.find("{"), 0u);
  EXPECT_FALSE(contains(out, "Verdict:"));
}

TEST(Run, ExamplePrintsTheDefaultDescription) {
  std::string out;
  ASSERT_EQ(cli({"example"}, &out), kExitClean);
  EXPECT_EQ(out, default_machine_text());
  EXPECT_EQ(parse_description(out, "example.toml").processors.size(), 4u);
}

// A campaign runs the module plainly (no stack of its own, no log): what the
// module did and the reports of it are the same as in a watched run; only the
// module's stack figures are missing.
TEST(Run, UnwatchedRunReportsAsTheWatchedOne) {
  const MachineDescription machine = load_description(kExamples + "eight-full.toml");
  RunOptions plain;
  plain.watch_module = false;
  const RunResult watched = run_machine(machine);
  const RunResult unwatched = run_machine(machine, plain);
  std::ostringstream watched_text, unwatched_text, watched_json, unwatched_json;
  write_text_report(watched_text, watched);
  write_text_report(unwatched_text, unwatched);
  write_json_report(watched_json, watched);
  write_json_report(unwatched_json, unwatched);
  EXPECT_EQ(unwatched_text.str(), watched_text.str());
  EXPECT_EQ(unwatched_json.str(), watched_json.str());
  EXPECT_TRUE(unwatched.clean());
  EXPECT_EQ(unwatched.cost.platform_calls(), watched.cost.platform_calls());
  EXPECT_GT(watched.module.host_calls, 0u);
  EXPECT_EQ(unwatched.module.host_calls, 0u);
  EXPECT_EQ(unwatched.module.stack_peak, 0u);
}

// What the unmatched message says the catalogue fits, read off the
// catalogue itself: every connected shape of 1 to 4 nodes (1, 1, 2 and 6 of
// them), and of 5 to 8 nodes the fully connected one, with two more of 8.
TEST(Run, TheUnmatchedMessageTellsWhatTheCatalogueHolds) {
  const size_t connected_shapes[] = {0, 1, 1, 2, 6};
  std::map<unsigned, size_t> graphs, fully_connected;
  for (fabric::TopologyList g = fabric::builtin_topologies(); *g != nullptr; ++g) {
    const unsigned n = fabric::graph_node_count(*g);
    ++graphs[n];
    bool full = true;
    for (unsigned a = 0; a < n; ++a) {
      for (unsigned b = 0; b < n; ++b) full = full && (a == b || fabric::graph_is_linked(*g, a, b));
    }
    fully_connected[n] += full ? 1 : 0;
  }
  for (unsigned n = 1; n <= 4; ++n) EXPECT_EQ(graphs[n], connected_shapes[n]) << n;
  for (unsigned n = 5; n <= 8; ++n) EXPECT_EQ(fully_connected[n], 1u) << n;
  EXPECT_EQ(graphs[5] + graphs[6] + graphs[7], 3u);
  EXPECT_EQ(graphs[8], 3u);
  // The two of 8 that are not fully connected: the ladder and the cross-linked eight.
  for (const char* name : {"ladder-8", "cross-8"}) {
    EXPECT_EQ(run_machine(load_description(kExamples + name + ".toml")).nodes_up(), 8u) << name;
  }
  EXPECT_TRUE(contains(unmatched_text(load_description(kExamples + "ring-5-unmatched.toml"), 5),
                       "the catalogue fits every connected shape of 1 to 4 nodes, the fully connected ones of 5 to 8, "
                       "and two more of 8: a ladder, and two end rungs with four processors cross-linked between"));
}

}  // namespace
}  // namespace fabric_sim
