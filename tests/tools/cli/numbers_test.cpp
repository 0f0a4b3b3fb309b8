// The command line's numbers: whole, in range, or refused with exit status 2
// and the allowed range; never wrapped, cut or read past a sign or a space.
#include "fabric-sim/cli/numbers.h"

#include <gtest/gtest.h>

#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

// The refusal cases need a valid board so that the number is the sole fault in the line; the edge
// cases really run its campaign.
const std::string kBoard = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/single-10h.toml";

TEST(Numbers, AWholeNumberIsDigitsOnlyAndInRange) {
  const uint64_t max = UINT64_MAX;
  // An accepted zero must differ from a refusal, which is an empty result: "0" has to yield a
  // value that equals 0.
  EXPECT_EQ(whole_number("0", 0, 8), 0u);
  EXPECT_EQ(whole_number("8", 0, 8), 8u);
  EXPECT_EQ(whole_number("007", 0, 8), 7u);
  EXPECT_EQ(whole_number("18446744073709551615", 0, max), max);
  // Some of these would pass if they were converted first and checked afterwards: 4294967297 is
  // 2^32 + 1 and becomes 1 when cut to 32 bits, and 18446744073709551616 is 2^64 and wraps to 0.
  // Both results lie within 0 to 8.
  for (const char* text : {"", "9", "-1", "+1", " 1", "1 ", "1.5", "1e3", "0x10", "18446744073709551616",
                           "99999999999999999999", "4294967297"}) {
    EXPECT_FALSE(whole_number(text, 0, 8)) << text;
  }
  // With the limit at the type's maximum, a range check on the finished value cannot catch 2^64,
  // so the overflow has to be noticed while the digits are read.
  EXPECT_FALSE(whole_number("18446744073709551616", 0, max));
  // Both halves obey the same range and the separator must occur exactly once: "2-6-7" has one too
  // many and "26" has none.
  EXPECT_EQ(number_pair("2-6", '-', 1, 8), std::make_pair(uint64_t{2}, uint64_t{6}));
  EXPECT_FALSE(number_pair("2-6-7", '-', 1, 8));
  EXPECT_FALSE(number_pair("26", '-', 1, 8));
}

TEST(Numbers, AShardIsPartIOfN) {
  const std::optional<Shard> s = parse_shard("3/4");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->index, 3u);
  EXPECT_EQ(s->count, 4u);
  ASSERT_TRUE(parse_shard("4294967295/4294967295"));
  // Cut to 32 bits, "1/4294967297" would read as 1/1 and "4294967297/4294967298" as 1/2. Both look
  // like valid shards, so the campaign would quietly run the wrong share.
  for (const char* text : {"1/4294967297", "4294967297/4294967298", "1/-1", "1/99999999999999999999", "+1/+2", " 1/2",
                           "1/ 2", "0/1", "2/1", "1/2/3", "1", "/2", "1/"}) {
    EXPECT_FALSE(parse_shard(text)) << text;
  }
}

TEST(Numbers, TheCommandLineRefusesOthersWithTheirRange) {
  // The same kinds of text go through the real options here, where the message must state the
  // range. Cut to 32 bits, --jobs 4294967298 would be 2, --faults 4294967297 would be 1 and the
  // large --nodes pair would be 1-2, all of them allowed.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"campaign", kBoard, "--shard", "1/4294967297"}, "1 <= I <= N <= 4294967295"},
      {{"campaign", kBoard, "--shard", "4294967297/4294967298"}, "1 <= I <= N <= 4294967295"},
      {{"campaign", kBoard, "--shard", "1/-1"}, "1 <= I <= N <= 4294967295"},
      {{"campaign", kBoard, "--shard", "1/99999999999999999999"}, "1 <= I <= N <= 4294967295"},
      {{"campaign", kBoard, "--shard", "+1/+2"}, "1 <= I <= N <= 4294967295"},
      {{"campaign", kBoard, "--shard", " 1/2"}, "1 <= I <= N <= 4294967295"},
      {{"campaign", kBoard, "--shard", "1/ 2"}, "1 <= I <= N <= 4294967295"},
      {{"campaign", kBoard, "--jobs", "1000"}, "allowed 0 to 256 (0: every core)"},
      {{"campaign", kBoard, "--jobs", "4294967298"}, "allowed 0 to 256 (0: every core)"},
      {{"campaign", kBoard, "--jobs", "-1"}, "allowed 0 to 256 (0: every core)"},
      {{"campaign", kBoard, "--faults", "4294967297"}, "allowed 1 or 2"},
      {{"campaign", kBoard, "--faults", "+2"}, "allowed 1 or 2"},
      {{"census", "--nodes", "4294967297-4294967298"}, "1 <= A <= B <= 8"},
      {{"census", "--nodes", "0-3"}, "1 <= A <= B <= 8"},
      {{"census", "--nodes", "+1-2"}, "1 <= A <= B <= 8"},
      {{"census", "--jobs", "1000"}, "allowed 0 to 256 (0: every core)"},
  };
  for (const auto& c : cases) {
    std::string label;
    // Brackets keep a leading or inner space visible, as in [ 1/2], which is the point of some
    // cases.
    for (const std::string& a : c.args) label += "[" + a + "] ";
    SCOPED_TRACE(label);
    std::string out, err;
    EXPECT_EQ(cli(c.args, &out, &err), kExitBadInput);
    EXPECT_TRUE(contains(err, c.says)) << err;
    EXPECT_TRUE(out.empty()) << out;
  }
}

TEST(Numbers, TheEdgesOfTheRangesAreTaken) {
  std::string out;
  // The largest shard count: the board's few runs all fall in other parts.
  EXPECT_EQ(cli({"campaign", kBoard, "-q", "--shard", "1/4294967295"}, &out), kExitClean);
  // A shard without any runs counts as clean, not as an error, so splitting a campaign into more
  // parts than it has runs does no harm.
  EXPECT_TRUE(contains(out, "0 of 0 single faults")) << out;
  EXPECT_EQ(cli({"campaign", kBoard, "-q", "--jobs", "256"}), kExitClean);
  EXPECT_EQ(cli({"campaign", kBoard, "-q", "--jobs", "0"}), kExitClean);
}

TEST(Numbers, TheHelpStatesTheRangeOfJobs) {
  for (const char* command : {"campaign", "census"}) {
    std::string out;
    ASSERT_EQ(cli({command, "--help"}, &out), kExitClean);
    // The phrase matches the one in the refusals of --jobs, so a new limit must change both. It
    // must also stay on one line of the help, since a wrap inside it would break the match.
    EXPECT_TRUE(contains(out, "0 to 256 (0: every core)")) << command << "\n" << out;
  }
}

}  // namespace
}  // namespace fabric_sim
