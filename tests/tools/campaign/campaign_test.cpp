// The fault campaign: which faults it tries, that each run starts from the
// machine as described, what the table says, and that threads, shards and
// their merge leave the result as one run in one process gives it.
#include "fabric-sim/campaign/campaign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "fabric-sim/campaign/merge.h"

namespace fabric_sim {
namespace {

const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

// What one of the campaign's writers makes of it.
std::string written(void (*write)(std::ostream&, const CampaignResult&), const CampaignResult& c) {
  std::ostringstream out;
  write(out, c);
  return out.str();
}
std::string json_of(const CampaignResult& c) { return written(write_campaign_json, c); }
std::string text_of(const CampaignResult& c) { return written(write_campaign, c); }

CampaignResult campaign_of(const std::string& machine, unsigned max_faults, unsigned jobs, Shard shard = {}) {
  CampaignOptions options;
  options.max_faults = max_faults;
  options.jobs = jobs;
  options.shard = shard;
  return run_campaign(load_description(kExamples + machine + ".toml"), options);
}

TEST(Campaign, EveryFaultKindOfEachLinkAndDevice) {
  const MachineDescription m = load_description(kExamples + "two-socket.toml");
  std::vector<std::string> names;
  for (const SingleFault& f : single_faults(m)) names.push_back(f.name());
  // Two coherent links and one chain link, each with every fault a link's
  // control and type registers can show; one device (without Retry Mode or
  // Gen3, so nothing to take away there) with every fault a device can show.
  const std::vector<std::string> expected = {
      "P0 L0 - P1 L0: stuck Link Failure at both ends",
      "P0 L0 - P1 L0: passing failure with CRC error at P0 L0",
      "P0 L0 - P1 L0: Link Failure that clears when written back at P0 L0",
      "P0 L0 - P1 L0: Link Failure that rises after the first read at P0 L0",
      "P0 L0 - P1 L0: End Of Chain set at P0 L0",
      "P0 L0 - P1 L0: Transmitter Off set at P0 L0",
      "P0 L0 - P1 L0: link type reads non-coherent at P0 L0",
      "P0 L1 - P1 L1: stuck Link Failure at both ends",
      "P0 L1 - P1 L1: passing failure with CRC error at P0 L1",
      "P0 L1 - P1 L1: Link Failure that clears when written back at P0 L1",
      "P0 L1 - P1 L1: Link Failure that rises after the first read at P0 L1",
      "P0 L1 - P1 L1: End Of Chain set at P0 L1",
      "P0 L1 - P1 L1: Transmitter Off set at P0 L1",
      "P0 L1 - P1 L1: link type reads non-coherent at P0 L1",
      "P0 L2 chain link: stuck Link Failure",
      "P0 L2 chain link: passing failure with CRC error",
      "P0 L2 chain link: Link Failure that clears when written back",
      "P0 L2 chain link: Link Failure that rises after the first read",
      "P0 L2 chain link: End Of Chain set",
      "P0 L2 chain link: Transmitter Off set",
      "P0 L2 chain link: link type reads coherent",
      "P0 L2 D0: ignores its unit ID write",
      "P0 L2 D0: no slave/primary block",
      "P0 L2 D0: no capability list",
      "P0 L2 D0: capability list loops back to its first block",
  };
  EXPECT_EQ(names, expected);
}

TEST(Campaign, EveryKindOfTheDescriptionFormatIsTried) {
  // eight-full has devices with Retry Mode and Gen3, so every kind applies.
  std::vector<std::string> kinds;
  for (const SingleFault& f : single_faults(load_description(kExamples + "eight-full.toml"))) {
    if (std::find(kinds.begin(), kinds.end(), f.kind) == kinds.end()) kinds.push_back(f.kind);
  }
  for (const FaultKind& kind : fault_kinds()) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind.name), kinds.end()) << kind.name;
  }
  EXPECT_EQ(kinds.size(), fault_kinds().size());
}

TEST(Campaign, EachRunReportsItsOwnFault) {
  const CampaignResult c = campaign_of("two-socket", 1, 1);
  ASSERT_EQ(c.rows.size(), 26u);
  EXPECT_EQ(c.rows[0].fault_text(), "none");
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
  // A failure that clears without CRC errors is a Link Failure event.
  ASSERT_EQ(c.rows[3].reported.size(), 1u);
  EXPECT_EQ(c.rows[3].reported[0].name(), "EV_HW_LINK_FAILURE");
  EXPECT_EQ(c.rows[3].reported[0].fields_text(), "node=0 link=0");
  // Faults do not leak from one run into the next: the last fault's run
  // reports nothing about the links.
  for (const Event& e : c.rows.back().reported) {
    EXPECT_NE(e.name(), "EV_HW_CRC_ERROR");
    EXPECT_NE(e.name(), "EV_HW_LINK_FAILURE");
  }
  EXPECT_NE(text_of(c).find("single faults left the checks clean"), std::string::npos);
  EXPECT_NE(json_of(c).find("\"where\": \"P0 L2 chain link\""), std::string::npos);
}

TEST(Campaign, PairsAreOfFaultsAtTwoPlaces) {
  // two-socket: 25 single faults at four places (7, 7, 7 on the three links,
  // 4 on the device). Pairs: 25 * 24 / 2 = 300, less those at one place:
  // 3 * (7 * 6 / 2) + 4 * 3 / 2 = 69, so 231; with the run without a fault
  // and the 25 single faults, 257 runs.
  const CampaignResult c = campaign_of("two-socket", 2, 0);
  ASSERT_EQ(c.total_runs, 257u);
  ASSERT_EQ(c.rows.size(), 257u);
  const CampaignRow& first_pair = c.rows[26];
  ASSERT_EQ(first_pair.faults.size(), 2u);
  EXPECT_EQ(first_pair.fault_text(),
            "P0 L0 - P1 L0: stuck Link Failure at both ends + P0 L1 - P1 L1: stuck Link Failure at both ends");
  // Both coherent links stuck: P1 is out of reach.
  EXPECT_EQ(first_pair.nodes, 1u);
  for (const CampaignRow& row : c.rows) {
    if (row.faults.size() == 2) {
      EXPECT_NE(row.faults[0].where, row.faults[1].where) << row.fault_text();
    }
  }
}

TEST(Campaign, CountsRunsPerKind) {
  const CampaignResult c = campaign_of("two-socket", 1, 0);
  const std::string text = text_of(c);
  // Stuck links: both coherent links and the chain link, 3 runs.
  std::istringstream lines(text);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    size_t runs = 0, clean = 0, unclean = 0;
    words >> kind >> runs >> clean >> unclean;
    if (kind != "link-stuck") continue;
    EXPECT_EQ(runs, 3u);
    EXPECT_EQ(clean + unclean, 3u);
    found = true;
  }
  EXPECT_TRUE(found) << text;
}

TEST(Campaign, SameOutputWhateverTheNumberOfThreads) {
  const CampaignResult one = campaign_of("square-4", 2, 1);
  const CampaignResult eight = campaign_of("square-4", 2, 8);
  EXPECT_EQ(json_of(one), json_of(eight));
  EXPECT_EQ(text_of(one), text_of(eight));
}

TEST(Campaign, ShardsMergeIntoTheWholeCampaign) {
  const CampaignResult whole = campaign_of("four-0fh-three-chains", 2, 0);
  std::vector<CampaignResult> shards;
  // Given out of order: the merge puts them in shard order.
  for (unsigned i : {3u, 1u, 4u, 2u}) {
    const CampaignResult shard = campaign_of("four-0fh-three-chains", 2, 0, Shard{i, 4});
    shards.push_back(read_campaign_json(json_of(shard), "shard" + std::to_string(i) + ".json"));
  }
  const std::vector<std::string> files = {"s3", "s1", "s4", "s2"};
  const CampaignResult merged = merge_campaigns(shards, files);
  EXPECT_EQ(json_of(merged), json_of(whole));
  EXPECT_EQ(text_of(merged), text_of(whole));
}

TEST(Campaign, MergeRefusesAnIncompleteSetOfShards) {
  std::vector<CampaignResult> shards;
  for (unsigned i : {1u, 2u, 2u}) shards.push_back(campaign_of("two-socket", 1, 0, Shard{i, 3}));
  EXPECT_THROW(merge_campaigns(shards, {"a", "b", "c"}), DescriptionError);
  shards.pop_back();
  EXPECT_THROW(merge_campaigns(shards, {"a", "b"}), DescriptionError);
}

TEST(Campaign, JsonReadsBackAsWritten) {
  const CampaignResult c = campaign_of("eight-full", 1, 0);
  const std::string json = json_of(c);
  EXPECT_EQ(json_of(read_campaign_json(json, "c.json")), json);
  EXPECT_THROW(read_campaign_json("{\"schema_version\": 1}", "c.json"), DescriptionError);
}

// P0 L0 - P1 L0 the only coherent link, its P0 end failing from the first
// warm reset on: one boot numbers both processors, the second only P0.
const char* const kLostAtTheWarmReset = R"([[processor]]
family = "10h"
southbridge_link = 2
[[processor]]
family = "10h"
[[coherent]]
from = 0
from_link = 0
to = 1
to_link = 0
[[chain]]
processor = 0
link = 2
  [[chain.device]]
[[fault]]
processor = 0
link = 0
failure = "after-warm-reset"
)";

TEST(Campaign, WithTwoBootsEachRunIsABootAcrossAWarmReset) {
  const MachineDescription lost = parse_description(kLostAtTheWarmReset, "lost.toml");
  CampaignOptions options;
  EXPECT_TRUE(run_campaign(lost, options).rows.at(0).clean());
  options.boots = 2;
  const CampaignResult c = run_campaign(lost, options);
  const CampaignRow& as_described = c.rows.at(0);
  EXPECT_EQ(as_described.nodes, 2u);
  EXPECT_EQ(as_described.nodes_after_warm_reset, 1u);
  EXPECT_FALSE(as_described.clean());
  EXPECT_NE(std::find(as_described.failed_checks.begin(), as_described.failed_checks.end(), "convergence"),
            as_described.failed_checks.end());
  EXPECT_TRUE(c.unclean_without_fault());
  EXPECT_NE(text_of(c).find("each a boot across a warm reset"), std::string::npos);

  // The two-socket board converges without a fault; its JSON says how the runs were made and reads back.
  options.shard = Shard{1, 2};
  const CampaignResult half = run_campaign(load_description(kExamples + "two-socket.toml"), options);
  EXPECT_TRUE(half.rows.at(0).clean());
  EXPECT_EQ(half.rows.at(0).nodes_after_warm_reset, 2u);
  const std::string json = json_of(half);
  EXPECT_NE(json.find("\"boots\": 2"), std::string::npos);
  EXPECT_NE(json.find("\"nodes_after_warm_reset\": 2"), std::string::npos);
  EXPECT_EQ(json_of(read_campaign_json(json, "c.json")), json);
  // A shard of the same board with one boot is another campaign.
  const CampaignResult other_half = campaign_of("two-socket", 1, 0, Shard{2, 2});
  EXPECT_THROW(merge_campaigns({half, other_half}, {"a", "b"}), DescriptionError);
}

TEST(Campaign, ProgressCountsEveryRun) {
  CampaignOptions options;
  std::ostringstream progress;
  options.progress = &progress;
  run_campaign(load_description(kExamples + "two-socket.toml"), options);
  EXPECT_NE(progress.str().find("campaign: 26/26"), std::string::npos) << progress.str();
}

}  // namespace
}  // namespace fabric_sim
