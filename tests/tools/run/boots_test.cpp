// Two boots across a warm reset (run --boots 2): the second boot read back as
// the first, the convergence check between them, and how the report, the
// JSON, the trace and the exit status tell it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fabric-sim/report/reports.h"
#include "fabric-sim/run/run.h"
#include "tools/boards.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

RunResult two_boots(const MachineDescription& d) {
  RunOptions options;
  options.boots = 2;
  return run_machine(d, options);
}

std::string written(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The two-socket board as its first boot and warm reset leave it: link 0
// ganged at 2600 MHz (the highest code both ends' default capability 0xFFF5
// holds, 14), 16 bits each way; the southbridge link at 1000 MHz.
const char* const kWarmTwoSocket = R"([[processor]]
family = "10h"
southbridge_link = 2
  [[processor.link]]
  link = 0
  ganged = true
  frequency = 2600
  width_in = 16
  width_out = 16
  [[processor.link]]
  link = 2
  frequency = 1000
  width_in = 8
  width_out = 8
[[processor]]
family = "10h"
  [[processor.link]]
  link = 0
  ganged = true
  frequency = 2600
  width_in = 16
  width_out = 16
[[coherent]]
from = 0
from_link = 0
to = 1
to_link = 0
[[coherent]]
from = 0
from_link = 4
to = 1
to_link = 4
[[chain]]
processor = 0
link = 2
  [[chain.device]]
    [chain.device.link0]
    frequency = 1000
    width_in = 8
    width_out = 8
)";

TEST(Boots, OneBootByDefault) {
  const RunResult r = run_machine(load_description(kExamples + "two-socket.toml"));
  EXPECT_EQ(r.second_boot, nullptr);
  std::ostringstream json;
  write_json_report(json, r);
  for (const char* key : {"\"boots\"", "\"second_boot\"", "\"convergence\""}) {
    EXPECT_FALSE(contains(json.str(), key)) << key;
  }
}

// After the warm reset the chain's device answers at unit ID 0 again, so the
// second boot walks and numbers the chain as the first did: the same events,
// and the links programmed as they already run.
TEST(Boots, TheSecondBootOfTheTwoSocketBoardIsTheFirstAgain) {
  const RunResult r = two_boots(load_description(kExamples + "two-socket.toml"));
  ASSERT_NE(r.second_boot, nullptr);
  const RunResult& second = *r.second_boot;
  EXPECT_TRUE(r.convergence.ok()) << r.convergence.problems.front();
  EXPECT_EQ(r.convergence.name, "convergence");
  EXPECT_TRUE(second.clean());
  EXPECT_TRUE(r.clean());
  ASSERT_EQ(second.events.size(), 2u);
  EXPECT_EQ(second.events[0].fields_text(), "node=0 link=0 new_node=1");
  EXPECT_EQ(second.events[1].fields_text(), "node=0 link=2 last_depth=0");
  EXPECT_EQ(second.nodes_found(), 2u);
  EXPECT_EQ(second.devices_numbered(), 1u);
  // Both coherent links at 16 bits and 2600 MHz (code 14: both ends report
  // 0xFFF5, codes 0, 2 and 4 to 14), the chain link at 8 bits and 1000 MHz
  // (code 6): what the device can do.
  ASSERT_EQ(second.links.size(), 3u);
  EXPECT_EQ(second.links[0].a.frequency, 14);
  EXPECT_EQ(second.links[0].a.width_out, 16u);
  EXPECT_EQ(second.links[2].b.frequency, 6);
  EXPECT_EQ(second.links[2].b.width_in, 8u);
  // Each boot counts its own accesses.
  EXPECT_EQ(second.config_accesses, r.config_accesses);
}

TEST(Boots, ASecondBootThatLosesANodeFailsTheConvergenceCheck) {
  const RunResult r = two_boots(parse_description(kLostAtTheWarmReset, "lost.toml"));
  EXPECT_EQ(r.nodes_found(), 2u);
  for (const sim::CheckResult& c : r.checks) EXPECT_TRUE(c.ok()) << c.name;
  const RunResult& second = *r.second_boot;
  EXPECT_EQ(second.nodes_found(), 1u);
  EXPECT_FALSE(second.links.at(0).left_alone.empty());
  EXPECT_FALSE(r.convergence.ok());
  EXPECT_FALSE(r.clean());
  const std::vector<std::string>& problems = r.convergence.problems;
  EXPECT_NE(std::find(problems.begin(), problems.end(),
                      "processor 1 routing: enabled after the first boot; disabled after the second"),
            problems.end());
}

TEST(Boots, AWarmBoardDescribedDirectlyBootsAsTheSecondBoot) {
  const MachineDescription d = parse_description(kWarmTwoSocket, "warm.toml");
  const RunResult one = run_machine(d);
  EXPECT_TRUE(one.clean());
  // Link 0 comes up ganged: one 16-bit link at 2600 MHz, where a cold board
  // shows two sublinks for the module to gang.
  ASSERT_EQ(one.links.size(), 2u);
  EXPECT_TRUE(one.links[0].ganged);
  EXPECT_EQ(one.links[0].a.frequency, 14);
  EXPECT_EQ(one.links[0].a.width_in, 16u);
  const RunResult two = two_boots(d);
  EXPECT_TRUE(two.clean());
  EXPECT_TRUE(two.convergence.ok());
}

TEST(Boots, ReportJsonTraceAndExitStatusTellTheSecondBoot) {
  const std::string lost = written("lost-at-warm-reset.toml", kLostAtTheWarmReset);
  const std::string json = ::testing::TempDir() + "boots.json";
  const std::string trace = ::testing::TempDir() + "boots.trace";
  EXPECT_EQ(cli({"run", lost}), kExitClean);
  std::string out;
  EXPECT_EQ(cli({"run", lost, "--boots", "2", "--json", json, "--trace", trace}, &out), kExitCheckFailed);
  EXPECT_TRUE(contains(out, "\nSecond boot, after a warm reset")) << out;
  EXPECT_TRUE(contains(out, "\nConvergence")) << out;
  EXPECT_TRUE(contains(out, "processor 1 routing: enabled after the first boot; disabled after the second")) << out;
  EXPECT_TRUE(contains(out, "\nVerdict: clean (2 of 2 nodes,")) << out;
  EXPECT_TRUE(contains(out, "\nVerdict after a warm reset: NOT CLEAN, did not converge (")) << out;

  const std::string doc = read_file(json);
  EXPECT_TRUE(contains(doc, "\"boots\": 2")) << doc;
  EXPECT_TRUE(contains(doc, "\"second_boot\": {")) << doc;
  EXPECT_TRUE(contains(doc, "\"name\": \"convergence\",\n    \"ok\": false")) << doc;
  EXPECT_TRUE(contains(read_file(trace), "\n# The second boot, after a warm reset.\n"));

  std::string quiet;
  EXPECT_EQ(
      cli({"run", written("two-socket.toml", read_file(kExamples + "two-socket.toml")), "-q", "--boots", "2"}, &quiet),
      kExitClean);
  EXPECT_TRUE(contains(quiet, "two-socket: clean (2 of 2 nodes,")) << quiet;
  EXPECT_TRUE(contains(quiet, "\ntwo-socket after a warm reset: clean, converged (2 of 2 nodes,")) << quiet;
  EXPECT_EQ(cli({"run", lost, "--boots", "3"}), kExitBadInput);
}

}  // namespace
}  // namespace fabric_sim
