// The fault campaign: which faults it tries, that each run starts from the
// machine as described, what the table says, and that threads, shards and
// their merge leave the result as one run in one process gives it.
#include "fabric-sim/campaign/campaign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "fabric-sim/campaign/merge.h"
#include "fabric-sim/description/default_machine.h"
#include "fabric-sim/generate/graph.h"
#include "fabric-sim/run/run.h"
#include "tools/boards.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What one of the campaign's writers makes of it.
std::string written(void (*write)(std::ostream&, const CampaignResult&), const CampaignResult& c) {
  std::ostringstream out;
  write(out, c);
  return out.str();
}
std::string json_of(const CampaignResult& c) { return written(write_campaign_json, c); }
std::string text_of(const CampaignResult& c) { return written(write_campaign, c); }

const CampaignRow* row_with(const CampaignResult& c, const std::string& faults) {
  for (const CampaignRow& row : c.rows) {
    if (row.fault_text() == faults) return &row;
  }
  return nullptr;
}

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

// One run of a campaign of two boots (--row N --boots 2) is that row, and
// its exported board, run with two boots, fails the same checks.
TEST(Campaign, OneRowOfTwoBootsIsThatRunAndExportsToBeRunSo) {
  const MachineDescription lost = parse_description(kLostAtTheWarmReset, "lost.toml");
  CampaignOptions options;
  options.boots = 2;
  const CampaignResult whole = run_campaign(lost, options);
  options.row = 0;
  const CampaignResult one = run_campaign(lost, options);
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.rows[0].failed_checks, whole.rows[0].failed_checks);
  EXPECT_EQ(one.rows[0].nodes_after_warm_reset, 1u);
  EXPECT_TRUE(contains(text_of(one), "; run 0 of runs 0 to ")) << text_of(one);
  EXPECT_TRUE(contains(text_of(one), ", a boot across a warm\n  reset")) << text_of(one);  // wrapped at 100 columns

  std::ostringstream exported;
  write_campaign_run_description(exported, lost, 1, 0, 2);
  EXPECT_TRUE(contains(exported.str(), "--boots 2 --row 0")) << exported.str();
  EXPECT_TRUE(contains(exported.str(), "`fabric-sim run --boots 2`")) << exported.str();
  RunOptions two;
  two.boots = 2;
  two.watch_module = false;
  const RunResult run = run_machine(parse_description(exported.str(), "run.toml"), two);
  std::vector<std::string> failed;
  for (const sim::CheckResult& c : run.checks) {
    if (!c.ok()) failed.push_back(c.name);
  }
  for (const sim::CheckResult& c : run.second_boot->checks) {
    if (!c.ok()) failed.push_back(c.name + kSecondBootSuffix);
  }
  if (!run.convergence.ok()) failed.push_back(run.convergence.name);
  EXPECT_EQ(failed, one.rows[0].failed_checks);
}

TEST(Campaign, ARowsNodesAreTheModulesWithTheirPositions) {
  CampaignOptions options;
  const CampaignResult c = run_campaign(default_machine(), options);
  // End Of Chain on P0 L0: node 0 explores L0 (refused), then L1 (P2 becomes
  // N1) and L4 (P1 becomes N2); N1 numbers P3 N3 over its L1 before N2 asks
  // P0 over its L0, which gives no answer.
  const CampaignRow* row = row_with(c, "P0 L0 - P1 L0: End Of Chain set at P0 L0");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->numbered.size(), 4u);
  const std::pair<unsigned, int> expected[] = {{0, 0}, {2, 1}, {1, 2}, {3, 3}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(row->numbered[i].node, expected[i].first);
    EXPECT_EQ(row->numbered[i].position, expected[i].second);
  }
  const std::string text = text_of(c);
  EXPECT_TRUE(contains(text, "reported: EV_COH_NO_ANSWER node=2 (P1) link=0\n")) << text;
  EXPECT_TRUE(contains(text, "the nodes in what the\n  module reported are the numbers it gave in that run")) << text;
}

TEST(Campaign, TheBoardsOwnFaultsAreListed) {
  const CampaignResult c = campaign_of("faults", 1, 0);
  const std::string text = text_of(c);
  // faults.toml: P0 L1 clears with CRC errors 2, P1 L1 and P3 L0 stick.
  EXPECT_TRUE(contains(text,
                       "The board's own faults, in every run (run 0 has only these)\n"
                       "  link   fault\n"
                       "  P0 L1  a Link Failure that clears when written back\n"
                       "  P0 L1  CRC error bits 0x2 set\n"
                       "  P1 L1  a Link Failure that does not clear\n"
                       "  P3 L0  a Link Failure that does not clear\n"))
      << text;
  const std::string json = json_of(c);
  EXPECT_TRUE(contains(json, "\"board_faults\"")) << json;
  EXPECT_EQ(json_of(read_campaign_json(json, "faults.json")), json);
  EXPECT_EQ(text_of(read_campaign_json(json, "faults.json")), text);
  // A board without faults of its own has no such list.
  EXPECT_FALSE(contains(text_of(campaign_of("two-socket", 1, 0)), "own faults"));
}

TEST(Campaign, TheReportFitsAHundredColumns) {
  CampaignOptions pairs;
  pairs.max_faults = 2;
  MachineDescription long_named = load_description(kExamples + "ring-5-unmatched.toml");
  long_named.name = "a-board-whose-name-is-long-enough-to-push-the-first-line-past-the-width";
  const CampaignResult campaigns[] = {run_campaign(default_machine(), pairs), run_campaign(long_named, pairs),
                                      campaign_of("four-0fh-three-chains", 2, 0)};
  for (const CampaignResult& c : campaigns) {
    SCOPED_TRACE(c.machine);
    std::istringstream lines(text_of(c));
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 100u) << line;
    EXPECT_GT(count, 100u);
  }
}

TEST(Campaign, OneRowIsThatRunOfTheCampaign) {
  const CampaignResult whole = campaign_of("faults", 1, 0);
  CampaignOptions options;
  options.row = 7;
  MachineDescription machine = load_description(kExamples + "faults.toml");
  machine.file = "faults.toml";
  const CampaignResult one = run_campaign(machine, options);
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.rows[0].index, 7u);
  EXPECT_EQ(one.rows[0].fault_text(), whole.rows[7].fault_text());
  EXPECT_EQ(one.rows[0].failed_checks, whole.rows[7].failed_checks);
  EXPECT_TRUE(contains(text_of(one), "; run 7 of runs 0 to 39\n")) << text_of(one);
  options.row = whole.total_runs;
  EXPECT_THROW(run_campaign(load_description(kExamples + "faults.toml"), options), std::out_of_range);
}

// The exported board of a run, read and run on its own, does what the run did.
void expect_export_reproduces(const MachineDescription& machine, unsigned max_faults, size_t every) {
  CampaignOptions options;
  options.max_faults = max_faults;
  const CampaignResult c = run_campaign(machine, options);
  ASSERT_EQ(c.rows.size(), campaign_runs(machine, max_faults));
  for (size_t i = 0; i < c.rows.size(); i += every) {
    const CampaignRow& row = c.rows[i];
    SCOPED_TRACE(machine.name + " run " + std::to_string(i) + ": " + row.fault_text());
    std::ostringstream text;
    write_campaign_run_description(text, machine, max_faults, i);
    const MachineDescription board = parse_description(text.str(), "run.toml");
    EXPECT_EQ(board.name, machine.name + "-run-" + std::to_string(i));
    RunOptions plain;
    plain.watch_module = false;
    const RunResult run = run_machine(board, plain);
    std::vector<std::string> events, failed;
    for (const Event& e : run.events) {
      if (e.event_class != EV_CLASS_INFO) events.push_back(e.name() + " " + e.fields_text());
    }
    std::vector<std::string> reported;
    for (const Event& e : row.reported) reported.push_back(e.name() + " " + e.fields_text());
    EXPECT_EQ(events, reported);
    // A row is judged by the model's checks; the kernel's view is the run's
    // own, after them.
    ASSERT_FALSE(run.checks.empty());
    EXPECT_EQ(run.checks.back().name, kKernelViewCheck);
    std::string first_problem;
    for (const sim::CheckResult& check : run.checks) {
      if (check.ok() || check.name == kKernelViewCheck) continue;
      failed.push_back(check.name);
      if (first_problem.empty()) first_problem = check.problems.front();
    }
    EXPECT_EQ(failed, row.failed_checks);
    EXPECT_EQ(first_problem, row.first_problem);
    EXPECT_EQ(run.nodes_found(), row.nodes);
    for (const NodePlace& n : row.numbered) {
      const ProcessorView& p = run.processors.at(static_cast<size_t>(n.position));
      EXPECT_TRUE(p.numbered);
      EXPECT_EQ(p.node, n.node);
    }
  }
}

TEST(Campaign, AnExportedRunReproducesItsRow) {
  expect_export_reproduces(load_description(kExamples + "faults.toml"), 1, 1);
  expect_export_reproduces(default_machine(), 1, 1);
  expect_export_reproduces(load_description(kExamples + "four-0fh-three-chains.toml"), 1, 1);
  expect_export_reproduces(load_description(kExamples + "two-socket.toml"), 2, 7);
}

TEST(Campaign, ProgressCountsEveryRun) {
  CampaignOptions options;
  std::ostringstream progress;
  options.progress = &progress;
  run_campaign(load_description(kExamples + "two-socket.toml"), options);
  EXPECT_NE(progress.str().find("campaign: 26/26"), std::string::npos) << progress.str();
}

// ---- lost coherent links ----

CampaignResult campaign_of_text(const std::string& text) {
  CampaignOptions options;
  options.jobs = 1;
  return run_campaign(parse_description(text, "board.toml"), options);
}

// The row of the campaign's fault `kind` on the coherent link `where`.
const CampaignRow& row_of(const CampaignResult& c, const std::string& kind, const std::string& where) {
  for (const CampaignRow& row : c.rows) {
    if (row.faults.size() == 1 && row.faults[0].kind == kind && row.faults[0].where == where) return row;
  }
  throw std::runtime_error("no run of " + kind + " on " + where);
}

// grid-6-tolerant carries the list `graph --tolerate 1` makes for it. Its
// eight links all lie on a cycle, and discovery explores each first from the
// end the description names first (P0 N0 reaches P1, P2, P3 over its L0 to
// L2; P1 and P2 reach P3 over L1, P2 P4 over L2, P3 P5 over L2, P4 P5 over
// L1), where the campaign puts a rising failure. So 8 stuck and 8 rising
// failures kill a link before discovery, and every one of the 16 runs comes
// up with all six processors, clean, the link left alone and both chains
// numbered.
TEST(Campaign, ATolerantListBringsUpEveryProcessorAfterAnyLostLink) {
  const CampaignResult c = campaign_of("grid-6-tolerant", 1, 0);
  EXPECT_EQ(c.processors, 6u);
  const LostLinkCount lost = count_lost_links(c);
  EXPECT_EQ(lost.before_discovery, 16u);
  EXPECT_EQ(lost.came_up_whole, 16u);
  EXPECT_EQ(lost.after_discovery, 0u);
  for (const CampaignRow& row : c.rows) {
    if (!row.lost) continue;
    SCOPED_TRACE(row.fault_text());
    EXPECT_EQ(row.faults[0].kind == "link-stuck" || row.faults[0].kind == "link-appears-later", true);
    EXPECT_EQ(row.nodes, 6u);
    EXPECT_EQ(row.lost->reachable, 6u);
    EXPECT_TRUE(row.came_up_whole());
  }
  const std::string text = text_of(c);
  EXPECT_TRUE(contains(text, "16 single faults killed a coherent link before discovery")) << text;
  EXPECT_TRUE(contains(text, "16 of them came up with every processor")) << text;
  EXPECT_TRUE(contains(text, "  1   P0 L0 - P1 L0: stuck Link Failure at both ends")) << text;
  EXPECT_TRUE(contains(json_of(c), "\"lost_links\": {\n      \"before_discovery\": 16,\n      \"came_up_whole\": 16,"))
      << json_of(c);
}

// A triangle P0 P1 P2 with P3 hanging off P2, a chain on P3, and the list
// that tolerates one lost link. Losing P2 - P3 cuts P3 off: three of the
// four processors come up, which is all discovery reaches; the chain on P3 is
// not among theirs. The link is given as left alone for its failure at P2
// and for P3 not being reached.
TEST(Campaign, ALostLinkThatCutsTheFabricBringsUpThePartOfTheBootProcessor) {
  if (!topology::can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: no tolerant lists";
  std::string text = "[[processor]]\nfamily = \"10h\"\nsouthbridge_link = 3\n";
  for (int p = 1; p < 4; ++p) text += "[[processor]]\nfamily = \"10h\"\n";
  const auto link = [](int a, int la, int b, int lb) {
    return "[[coherent]]\nfrom = " + std::to_string(a) + "\nfrom_link = " + std::to_string(la) +
           "\nto = " + std::to_string(b) + "\nto_link = " + std::to_string(lb) + "\n";
  };
  text += link(0, 0, 1, 0) + link(0, 1, 2, 0) + link(1, 1, 2, 1) + link(2, 2, 3, 0);
  for (const int p : {0, 3}) {
    text += "[[chain]]\nprocessor = " + std::to_string(p) +
            "\nlink = 3\n  [[chain.device]]\n  vendor = 0xFAB5\n  device = 0x0200\n";
  }
  MachineDescription board = parse_description(text, "tail.toml");
  board.platform.host_topologies = true;
  board.platform.topologies = generate_topology_list(board, 1);
  CampaignOptions options;
  options.jobs = 1;
  const CampaignResult c = run_campaign(board, options);
  const CampaignRow& cut = row_of(c, "link-stuck", "P2 L2 - P3 L0");
  ASSERT_TRUE(cut.lost);
  EXPECT_EQ(cut.lost->reachable, 3u);
  EXPECT_EQ(cut.nodes, 3u);
  EXPECT_TRUE(cut.came_up_whole()) << cut.first_problem;
  const CampaignRow& side = row_of(c, "link-stuck", "P0 L0 - P1 L0");
  EXPECT_EQ(side.nodes, 4u);
  EXPECT_TRUE(side.came_up_whole()) << side.first_problem;
  EXPECT_EQ(count_lost_links(c).came_up_whole, count_lost_links(c).before_discovery);
  EXPECT_TRUE(contains(text_of(c), "3 of 4")) << text_of(c);
}

// P1 L0 - P0 L0 described from P1: the campaign's rising failure is at P1 L0,
// the end discovery explores second. P0's probe records the link first and
// the failure rises when P1's own check writes the bit back: the link dies
// after discovery, the routes cross it, and the run is not counted as a loss
// before discovery.
TEST(Campaign, AFailureRisingAtTheEndExploredSecondComesAfterDiscovery) {
  const CampaignResult c = campaign_of_text(
      "[[processor]]\nfamily = \"10h\"\nsouthbridge_link = 2\n[[processor]]\nfamily = \"10h\"\n"
      "[[coherent]]\nfrom = 1\nfrom_link = 0\nto = 0\nto_link = 0\n"
      "[[chain]]\nprocessor = 0\nlink = 2\n  [[chain.device]]\n  vendor = 0xFAB5\n  device = 0x0200\n");
  const CampaignRow& rising = row_of(c, "link-appears-later", "P1 L0 - P0 L0");
  ASSERT_TRUE(rising.lost);
  EXPECT_FALSE(rising.lost->before_discovery);
  EXPECT_FALSE(rising.came_up_whole());
  EXPECT_FALSE(rising.clean());
  const CampaignRow& stuck = row_of(c, "link-stuck", "P1 L0 - P0 L0");
  ASSERT_TRUE(stuck.lost);
  EXPECT_TRUE(stuck.lost->before_discovery);
  EXPECT_EQ(stuck.lost->reachable, 1u);
  const LostLinkCount lost = count_lost_links(c);
  EXPECT_EQ(lost.after_discovery, 1u);
  EXPECT_TRUE(contains(text_of(c), "1 fault rose at the end discovery explores second")) << text_of(c);
  // Faults that leave the link carrying traffic are no loss.
  EXPECT_FALSE(row_of(c, "crc-error", "P1 L0 - P0 L0").lost);
  EXPECT_FALSE(row_of(c, "end-of-chain", "P1 L0 - P0 L0").lost);
}

// ring-5-unmatched: no graph fits, the module keeps node 0 alone, and the
// campaign's column says so.
TEST(Campaign, NodeColumnGivesTheNodesThatCameUpOutOfTheBoards) {
  const CampaignResult c = campaign_of("ring-5-unmatched", 1, 0);
  EXPECT_EQ(c.rows[0].nodes, 1u);
  EXPECT_TRUE(contains(text_of(c), "  0   none ")) << text_of(c);
  const std::string text = text_of(c);
  const size_t row0 = text.find("  0   none ");
  EXPECT_TRUE(contains(text.substr(row0, text.find('\n', row0) - row0), " 1 of 5 ")) << text;
}

}  // namespace
}  // namespace fabric_sim
