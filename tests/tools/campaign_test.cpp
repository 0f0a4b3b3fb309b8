// The fault campaign: which single faults it tries, that each run starts
// from the machine as described, and what the table says.
#include "fabric-sim/campaign.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fabric_sim {
namespace {

const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

TEST(Campaign, OneFaultPerLinkAndDevice) {
  const MachineDescription m = load_description(kExamples + "two-socket.toml");
  std::vector<std::string> names;
  for (const SingleFault& f : single_faults(m)) names.push_back(f.name);
  // Two coherent links, each stuck and passing; one chain link; one device
  // (without Retry Mode or Gen3, so nothing to take away there).
  const std::vector<std::string> expected = {
      "P0 L0 - P1 L0: stuck Link Failure at both ends",
      "P0 L0 - P1 L0: passing failure with CRC error at P0 L0",
      "P0 L1 - P1 L1: stuck Link Failure at both ends",
      "P0 L1 - P1 L1: passing failure with CRC error at P0 L1",
      "P0 L2 chain link: stuck Link Failure",
      "P0 L2 D0: ignores its unit ID write",
      "P0 L2 D0: no slave/primary block",
  };
  EXPECT_EQ(names, expected);
}

TEST(Campaign, EachRunReportsItsOwnFault) {
  const MachineDescription m = load_description(kExamples + "two-socket.toml");
  std::ostringstream progress;
  const CampaignResult c = run_campaign(m, &progress);
  ASSERT_EQ(c.rows.size(), 8u);
  EXPECT_EQ(c.rows[0].fault, "none");
  EXPECT_TRUE(c.rows[0].clean());
  EXPECT_TRUE(c.rows[0].reported.empty());
  EXPECT_EQ(c.rows[0].nodes, 2u);

  // A stuck link is left alone without an event; P1 is still found over the other link.
  EXPECT_TRUE(c.rows[1].reported.empty());
  EXPECT_EQ(c.rows[1].nodes, 2u);
  // A passing failure with a CRC error is reported as such (CRC error bits 9:8 = 1).
  ASSERT_EQ(c.rows[2].reported.size(), 1u);
  EXPECT_EQ(c.rows[2].reported[0].name(), "EV_HW_CRC_ERROR");
  EXPECT_EQ(c.rows[2].reported[0].fields_text(), "node=0 link=0 crc_errors=1");
  // Faults do not leak from one run into the next: the last fault's run
  // reports nothing about the links.
  for (const Event& e : c.rows.back().reported) EXPECT_NE(e.name(), "EV_HW_CRC_ERROR");

  EXPECT_EQ(progress.str().rfind("[1/8] no fault\n", 0), 0u);
  std::ostringstream table;
  write_campaign(table, c);
  EXPECT_NE(table.str().find("single faults left the checks clean"), std::string::npos);
  std::ostringstream json;
  write_campaign_json(json, c);
  EXPECT_NE(json.str().find("\"fault\": \"P0 L2 chain link: stuck Link Failure\""), std::string::npos);
}

}  // namespace
}  // namespace fabric_sim
