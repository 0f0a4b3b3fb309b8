// `campaign --row N --export FILE`: one run of a campaign, and its board as a
// description that `run` takes on its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kFaults = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/faults.toml";

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with its lines joined: a long file name wraps the lines at other places.
std::string unwrapped(std::string text) {
  for (size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at)) text.replace(at, 3, " ");
  for (size_t at = text.find("\n# "); at != std::string::npos; at = text.find("\n# ", at)) text.replace(at, 3, " ");
  return text;
}

TEST(CampaignCli, ARowExportsItsBoardForRunToRunAlone) {
  // Run 1 of faults.toml sticks P0 L0 - P1 L0 on a board whose P1 L1 sticks
  // already: P1 is cut off and three nodes are found, cleanly. Run 7 has P0 L0
  // read as non-coherent: the boot processor routes its chain's bus into it,
  // which the checks catch.
  const struct {
    std::string row;
    int run_status;
    std::string says;
  } cases[] = {
      {"1", kExitClean, "Run 1 left the checks clean."},
      {"7", kExitCheckFailed, "Run 7 did not leave the checks clean (faults failed)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("run " + c.row);
    const std::string exported = ::testing::TempDir() + "faults-run-" + c.row + ".toml";
    std::string out, err;
    ASSERT_EQ(cli({"campaign", kFaults, "--row", c.row, "--export", exported}, &out, &err), kExitClean) << err;
    EXPECT_TRUE(contains(unwrapped(out), "; run " + c.row + " of runs 0 to 39")) << out;
    EXPECT_TRUE(contains(out, c.says)) << out;
    const std::string text = read_file(exported);
    EXPECT_EQ(text.rfind("# Run " + c.row + " of the fault campaign of faults (", 0), 0u) << text;
    EXPECT_EQ(cli({"check", "--strict", exported}, nullptr, &err), kExitClean) << err;
    EXPECT_EQ(cli({"run", exported, "--quiet"}, &out, &err), c.run_status) << out << err;
    EXPECT_TRUE(contains(out, "faults-run-" + c.row + ": ")) << out;
    // --fail-on unclean asks about the one run.
    EXPECT_EQ(cli({"campaign", kFaults, "--row", c.row, "-q", "--fail-on", "unclean"}), c.run_status);
  }
  // "-" puts the description on standard output instead of the report.
  std::string out;
  ASSERT_EQ(cli({"campaign", kFaults, "--row", "0", "--export", "-"}, &out), kExitClean);
  EXPECT_EQ(out.rfind("# Run 0 of the fault campaign", 0), 0u) << out;
  EXPECT_FALSE(contains(out, "left the checks clean")) << out;
}

TEST(CampaignCli, ARowIsOneOfTheCampaignsRuns) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"campaign", kFaults, "--row", "40"}, "--row 40: allowed 0 to 39, the runs of this campaign"},
      {{"campaign", kFaults, "--row", "-1"}, "allowed 0 to the campaign's last run"},
      {{"campaign", kFaults, "--row", "99999999999999999999"}, "allowed 0 to the campaign's last run"},
      {{"campaign", kFaults, "--export", "run.toml"}, "--export requires --row"},
      {{"campaign", kFaults, "--row", "1", "--shard", "1/2"}, "excludes"},
      {{"campaign", kFaults, "--row", "1", "--json", "-"}, "excludes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::string out, err;
    EXPECT_EQ(cli(c.args, &out, &err), kExitBadInput);
    EXPECT_TRUE(contains(err, c.says)) << err;
    EXPECT_TRUE(out.empty()) << out;
  }
  // With pairs, the runs after the 39 single faults are pairs at two places:
  // the first, P0 L0 - P1 L0's first fault with the first of the next link.
  std::string out;
  ASSERT_EQ(cli({"campaign", kFaults, "--faults", "2", "--row", "40", "--export", "-"}, &out), kExitClean);
  EXPECT_TRUE(contains(unwrapped(out),
                       "with P0 L0 - P1 L0: stuck Link Failure at both ends + P0 L1 - P2 L0: stuck "
                       "Link Failure at both ends."))
      << out;
  EXPECT_TRUE(contains(unwrapped(out), "fabric-sim campaign --faults 2 --row 40 --export")) << out;
}

}  // namespace
}  // namespace fabric_sim
