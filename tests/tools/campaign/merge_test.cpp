// Shards from elsewhere: merge joins only shards of one campaign (one
// description, one tool, the same faults), and reading a shard holds every
// value to its schema, refusing the shard with the path of the first value
// that is not, instead of wrapping, cutting or guessing.
#include "fabric-sim/campaign/merge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fabric-sim/campaign/campaign.h"
#include "fabric-sim/campaign/merge_identity.h"
#include "fabric-sim/report/json.h"
#include "fabric-sim/version.h"
#include "sim/board.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

// FABRIC_SOURCE_DIR is set by the build, so the board is found whatever directory the test runs
// in. Its campaign of single faults has 26 runs: run 0 without a fault, then 25 faults.
const std::string kTwoSocket = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/two-socket.toml";

std::string json_of(const CampaignResult& c) {
  std::ostringstream out;
  write_campaign_json(out, c);
  return out.str();
}

// With max_faults left at 1 the shard holds single faults; 2 adds the pairs, which changes the
// total of runs and makes it a shard of another campaign.
CampaignResult campaign_of(const MachineDescription& machine, Shard shard, unsigned max_faults = 1) {
  CampaignOptions options;
  options.max_faults = max_faults;
  options.shard = shard;
  return run_campaign(machine, options);
}

// The whole file goes into one string, so a test can change a line of the text before it is
// parsed. The stream is not checked: a file that cannot be opened reads as an empty string.
std::string text_of(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Shard 1 of 2 of two-socket's single faults: runs 0 to 12.
const Json& genuine_shard() {
  // The campaign is run once, at the first call, and every test and helper then shares the result.
  // It is const because the helpers look up run numbers and paths in it; a test that edits a shard
  // works on a copy.
  static const Json shard = Json::parse(json_of(campaign_of(load_description(kTwoSocket), Shard{1, 2})));
  return shard;
}

// The first run of the genuine shard that reported an event, and the first that failed a check.
size_t first_reporting_run() {
  // The run is searched for instead of written as a number, so the tests hold when the order of
  // the faults changes. An event without fields does not count, because first_field() takes the
  // first field of what is found here.
  const Json& runs = genuine_shard()["runs"];
  for (size_t i = 0; i < runs.size(); ++i) {
    // The order of the conditions matters: element 0 of "reported" may be looked at only once the
    // array is known not to be empty.
    if (!runs[i]["reported"].empty() && !runs[i]["reported"][0]["fields"].empty()) return i;
  }
  ADD_FAILURE() << "no run of the shard reported an event with fields";
  return 0;
}
// Gives the run whose check list the edits below overwrite or extend. An edit of failed_checks[0]
// needs a run that has such an element, which a clean run does not.
size_t first_failing_run() {
  const Json& runs = genuine_shard()["runs"];
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i]["failed_checks"].empty()) return i;
  }
  ADD_FAILURE() << "every run of the shard is clean";
  return 0;
}

// Builds a path in the form the refusals use: run 3 and "clean" give "runs[3].clean".
std::string run_path(size_t run, const std::string& rest) { return "runs[" + std::to_string(run) + "]." + rest; }

// The path the reading refuses `text` at; "(read)" when it is read.
std::string refused_at(const std::string& text) {
  // Only a DescriptionError counts as a refusal; any other exception leaves this function and
  // fails the test. The file name is checked here as well, so each caller need compare only the
  // key.
  try {
    read_campaign_json(text, "shard.json");
  } catch (const DescriptionError& e) {
    EXPECT_EQ(e.file(), "shard.json");
    return e.key();
  }
  // A refusal may have an empty key, as for a text that breaks off, so being read needs an answer
  // of its own that no empty key can be mistaken for.
  return "(read)";
}

// Both the edit and the path are functions because some of them depend on which run reported an
// event or failed a check. That is looked up when the test runs, so listing the cases does not
// start a campaign.
struct Tampering {
  const char* what;
  std::function<void(Json&)> edit;
  std::function<std::string()> path;  // where the refusal points
};

// GoogleTest finds this overload through the type's namespace and shows the case by its
// description; without it a failure would print the bytes of the struct.
void PrintTo(const Tampering& t, std::ostream* os) { *os << t.what; }

// The fixture has no state of its own; it only hands each test its Tampering.
class TamperedShard : public testing::TestWithParam<Tampering> {};

// The baseline for the cases below: were the unedited shard refused, a refusal after an edit would
// prove nothing about that edit.
TEST(TamperedShard, TheGenuineOneIsRead) { EXPECT_EQ(refused_at(genuine_shard().dump(2)), "(read)"); }

TEST_P(TamperedShard, IsRefusedWithThePathOfTheField) {
  // A copy, so that one case's edit does not reach the next case or the lookups in the shared
  // shard.
  Json doc = genuine_shard();
  GetParam().edit(doc);
  // The document is turned back into text because the reader takes text. The expected path is
  // worked out from the genuine shard, not from the edited one, so an edit cannot move its own
  // target.
  EXPECT_EQ(refused_at(doc.dump(2)), GetParam().path());
}

// Wraps a path known in advance so that it fits Tampering::path. The string is captured by value,
// since the argument is gone by the time the test calls the function.
std::function<std::string()> at(const std::string& path) {
  return [path] { return path; };
}

// The first field of the first event of the first run that reported one.
Json& first_field(Json& doc) {
  // The run is found in the genuine shard and then indexed in `doc`. The result is a reference
  // into `doc`, which is what lets an edit assign to it.
  Json& fields = doc["runs"][first_reporting_run()]["reported"][0]["fields"];
  return fields.begin().value();
}
// Names the same field that first_field() changes; the two must go on choosing the same run, event
// and field.
std::string first_field_path() {
  const Json& fields = genuine_shard()["runs"][first_reporting_run()]["reported"][0]["fields"];
  return run_path(first_reporting_run(), "reported[0].fields." + fields.begin().key());
}
std::function<std::string()> at_event(const std::string& key) {
  return [key] { return run_path(first_reporting_run(), "reported[0]." + key); };
}

// Added to a small number, this gives a value that looks valid once cut to 32 bits: 2^32 + 2
// becomes 2, the genuine shard count, and 2^32 + 1 becomes 1, the genuine max_faults. A reader
// that narrowed before checking would accept both.
const uint64_t k2To32 = uint64_t{1} << 32;

// The edits start from shard 1 of 2, whose first run is 0, of a campaign of 26 runs; so a first
// run of 1 and a total of 27 are both wrong. The event field values are ones a careless conversion
// would change silently: cut to eight bits 300 becomes 44 and -1 becomes 255, while 1.9 and true
// would both become 1.
INSTANTIATE_TEST_SUITE_P(
    Campaign, TamperedShard,
    testing::Values(
        Tampering{"a shard index of 2^32 + 2", [](Json& d) { d["shard"]["index"] = k2To32 + 2; }, at("shard.index")},
        Tampering{"a shard index of 2.5", [](Json& d) { d["shard"]["index"] = 2.5; }, at("shard.index")},
        Tampering{"a shard index of 3 of 2", [](Json& d) { d["shard"]["index"] = 3; }, at("shard.index")},
        Tampering{"a shard count of 2^32 + 2", [](Json& d) { d["shard"]["count"] = k2To32 + 2; }, at("shard.count")},
        Tampering{"a first run not the shard's", [](Json& d) { d["shard"]["first_run"] = 1; }, at("shard.first_run")},
        Tampering{"a maximum fault count of 2^32 + 1", [](Json& d) { d["max_faults"] = k2To32 + 1; }, at("max_faults")},
        Tampering{"a maximum fault count of 3", [](Json& d) { d["max_faults"] = 3; }, at("max_faults")},
        Tampering{"a total of runs a single-fault campaign cannot have", [](Json& d) { d["total_runs"] = 27; },
                  at("total_runs")},
        Tampering{"a single fault count of -1", [](Json& d) { d["single_faults"] = -1; }, at("single_faults")},
        Tampering{"an event field of 300", [](Json& d) { first_field(d) = 300; }, first_field_path},
        Tampering{"an event field of -1", [](Json& d) { first_field(d) = -1; }, first_field_path},
        Tampering{"an event field of 1.9", [](Json& d) { first_field(d) = 1.9; }, first_field_path},
        Tampering{"an event field of true", [](Json& d) { first_field(d) = true; }, first_field_path},
        Tampering{"an event field renamed",
                  [](Json& d) {
                    // A key cannot be changed in place, so the object is built anew with the first
                    // key replaced and each value kept. The refusal then points at the unknown
                    // name, not at a value.
                    Json& fields = d["runs"][first_reporting_run()]["reported"][0]["fields"];
                    Json renamed = Json::object();
                    for (const auto& [key, value] : fields.items())
                      renamed[key == fields.begin().key() ? "zz" : key] = value;
                    // Assigned only after the loop, which is still walking `fields` and comparing
                    // with its first key.
                    fields = renamed;
                  },
                  [] { return run_path(first_reporting_run(), "reported[0].fields.zz"); }},
        Tampering{"an event code of 2^40",
                  [](Json& d) { d["runs"][first_reporting_run()]["reported"][0]["code"] = uint64_t{1} << 40; },
                  at_event("code")},
        Tampering{"an event name not its code's",
                  [](Json& d) { d["runs"][first_reporting_run()]["reported"][0]["name"] = "EV_SOMETHING_ELSE"; },
                  at_event("name")},
        Tampering{"an event class of 99999999999",
                  [](Json& d) { d["runs"][first_reporting_run()]["reported"][0]["class"] = "class 99999999999"; },
                  at_event("class")},
        Tampering{"an event class written as a number",
                  [](Json& d) { d["runs"][first_reporting_run()]["reported"][0]["class"] = "class 09"; },
                  at_event("class")},
        Tampering{"nodes -1", [](Json& d) { d["runs"][0]["nodes"] = -1; }, at("runs[0].nodes")},
        Tampering{"nodes 99", [](Json& d) { d["runs"][0]["nodes"] = 99; }, at("runs[0].nodes")},
        Tampering{"an unknown kind of fault", [](Json& d) { d["runs"][1]["faults"][0]["kind"] = "meteor-strike"; },
                  at("runs[1].faults[0].kind")},
        Tampering{"a fault on the run without one", [](Json& d) { d["runs"][0]["faults"] = d["runs"][1]["faults"]; },
                  at("runs[0].faults")},
        Tampering{"an unknown check", [](Json& d) { d["runs"][first_failing_run()]["failed_checks"][0] = "vibes"; },
                  [] { return run_path(first_failing_run(), "failed_checks[0]"); }},
        Tampering{"a check named twice",
                  [](Json& d) {
                    Json& checks = d["runs"][first_failing_run()]["failed_checks"];
                    // The name itself is valid, so only the repetition can be refused. The copy
                    // goes to the end, leaving the first mention where it was.
                    checks.push_back(checks[0]);
                  },
                  [] {
                    // The length before the edit is the index of the added element: with two
                    // failed checks the repeated one is failed_checks[2]. The genuine shard still
                    // has the old length, the edited document does not.
                    return run_path(
                        first_failing_run(),
                        "failed_checks[" +
                            std::to_string(genuine_shard()["runs"][first_failing_run()]["failed_checks"].size()) + "]");
                  }},
        Tampering{"clean with failed checks", [](Json& d) { d["runs"][first_failing_run()]["clean"] = true; },
                  [] { return run_path(first_failing_run(), "clean"); }},
        Tampering{"not clean without a failed check", [](Json& d) { d["runs"][0]["clean"] = false; },
                  at("runs[0].clean")},
        Tampering{"a run out of its place", [](Json& d) { d["runs"][1]["index"] = 2; }, at("runs[1].index")},
        Tampering{"a run left out", [](Json& d) { d["runs"].erase(d["runs"].size() - 1); }, at("runs")},
        Tampering{"a summary not of the runs",
                  [](Json& d) { d["summary"]["clean"] = d["summary"]["clean"].get<int>() + 1; }, at("summary.clean")},
        Tampering{"another tool version", [](Json& d) { d["tool_version"] = "9.9.9"; }, at("tool_version")},
        Tampering{"a tool version as a number", [](Json& d) { d["tool_version"] = 1; }, at("tool_version")},
        Tampering{"no tool version", [](Json& d) { d.erase("tool_version"); }, at("tool_version")},
        Tampering{"no description digest", [](Json& d) { d.erase("description_digest"); }, at("description_digest")},
        Tampering{"a digest of another form", [](Json& d) { d["description_digest"] = "sha256:00"; },
                  at("description_digest")},
        Tampering{"a key of its own", [](Json& d) { d["runs"][0]["comment"] = "hello"; }, at("runs[0].comment")},
        Tampering{"a machine name that is no string", [](Json& d) { d["machine"]["name"] = Json::array(); },
                  at("machine.name")},
        // A campaign of one boot has no second boot to tell of.
        Tampering{"boots of 1", [](Json& d) { d["boots"] = 1; }, at("boots")},
        Tampering{"boots of 3", [](Json& d) { d["boots"] = 3; }, at("boots")},
        Tampering{"a second boot's nodes in a campaign of one boot",
                  [](Json& d) { d["runs"][0]["nodes_after_warm_reset"] = 2; }, at("runs[0].nodes_after_warm_reset")},
        Tampering{"a second boot's check in a campaign of one boot",
                  [](Json& d) { d["runs"][first_failing_run()]["failed_checks"][0] = "faults (second boot)"; },
                  [] { return run_path(first_failing_run(), "failed_checks[0]"); }},
        Tampering{"convergence in a campaign of one boot",
                  [](Json& d) { d["runs"][first_failing_run()]["failed_checks"][0] = "convergence"; },
                  [] { return run_path(first_failing_run(), "failed_checks[0]"); }}));

// A campaign of two boots (campaign --boots 2): each row also gives the
// second boot's nodes, and its checks may name the second boot's and the
// convergence check; without the second boot's nodes a row is refused.
TEST(Campaign, AShardOfTwoBootsIsReadAsItsSchemaSays) {
  CampaignOptions options;
  options.boots = 2;
  options.shard = Shard{1, 2};
  const CampaignResult c = run_campaign(load_description(kTwoSocket), options);
  const Json genuine = Json::parse(json_of(c));
  EXPECT_EQ(genuine["boots"], 2);
  EXPECT_EQ(refused_at(genuine.dump(2)), "(read)");
  EXPECT_EQ(read_campaign_json(genuine.dump(2), "shard.json").boots, 2u);

  // Each edit starts again from the genuine document, so that an earlier fault in it cannot be the
  // one refused.
  Json doc = genuine;
  doc["runs"][0].erase("nodes_after_warm_reset");
  EXPECT_EQ(refused_at(doc.dump(2)), "runs[0].nodes_after_warm_reset");
  doc = genuine;
  doc["runs"][0]["nodes_after_warm_reset"] = 9;  // two-socket has 2 processors
  EXPECT_EQ(refused_at(doc.dump(2)), "runs[0].nodes_after_warm_reset");
  // A row that failed the second boot's checks and the convergence check.
  doc = genuine;
  // A failed row must agree with itself and with the summary to be read. So besides the row's own
  // values, the count of clean runs drops by one, and the list of runs that are not clean gains
  // run 0. As run 0 is the one without a fault, unclean_without_fault turns true as well.
  doc["runs"][0]["clean"] = false;
  doc["runs"][0]["failed_checks"] = {"routing (second boot)", "convergence"};
  doc["runs"][0]["first_problem"] = "a problem (second boot)";
  doc["summary"]["clean"] = doc["summary"]["clean"].get<int>() - 1;
  doc["summary"]["unclean_without_fault"] = true;
  // Put at the front because the list is in run order and 0 comes before any other run.
  doc["summary"]["not_clean_runs"].insert(doc["summary"]["not_clean_runs"].begin(), 0);
  EXPECT_EQ(refused_at(doc.dump(2)), "(read)");
  // The rest of the document is the one just read, so the unknown suffix is the only thing left to
  // refuse.
  doc["runs"][0]["failed_checks"] = {"routing (third boot)"};
  EXPECT_EQ(refused_at(doc.dump(2)), "runs[0].failed_checks[0]");
}

// What only the text can say: keys given twice (a parsed document keeps one).
TEST(Campaign, AShardWithAKeyGivenTwiceIsRefused) {
  const std::string text = genuine_shard().dump(2);
  const size_t nodes = text.find("\"nodes\": ");
  ASSERT_NE(nodes, std::string::npos);
  // The text is cut just before the first "nodes" and a second one is put in, so the same object
  // holds the key twice. The closing quote in the search keeps longer keys that begin with "nodes"
  // from matching.
  EXPECT_EQ(refused_at(text.substr(0, nodes) + "\"nodes\": 0, " + text.substr(nodes)), "runs[0].nodes");
  // substr(1) drops the opening brace that the new beginning supplies. The value 2 is one
  // max_faults may have, so the refusal is for the repetition.
  EXPECT_EQ(refused_at("{\"max_faults\": 2, " + text.substr(1)), "max_faults");
}

TEST(Campaign, ANestedOrBrokenTextIsRefusedAsItIsRead) {
  const auto start = std::chrono::steady_clock::now();
  // The path is eight levels deep although the text opens a million arrays: the reading gives up
  // near the top instead of going down through them all. The time limit guards the same thing.
  EXPECT_EQ(refused_at(std::string(1000000, '[')), "[0][0][0][0][0][0][0][0]");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  std::string keys = "{";
  for (int i = 0; i < 100000; ++i) keys += "\"k" + std::to_string(i) + "\": 0, ";
  // The object has 100001 keys, and the refusal comes at the 255th, k254, counting from k0. The
  // number of keys is thus bounded while reading, not after the whole object has been taken in.
  EXPECT_EQ(refused_at(keys + "\"end\": 0}"), "k254");
  // A text that breaks off, one that is no object and an empty one have no member to blame, so the
  // key is empty.
  EXPECT_EQ(refused_at("{"), "");
  EXPECT_EQ(refused_at("[]"), "");
  EXPECT_EQ(refused_at(""), "");
}

TEST(Campaign, FnvOneA64IsTheWellKnownDigest) {
  // The function's published test values.
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325u);
  // One byte is enough to tell the order of the steps: FNV-1a mixes the byte in before it
  // multiplies, and multiplying first would give another value. The empty text above goes through
  // no step and shows only the starting value.
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8u);
}

// Changes the first match only. A text that is not found is a failure, since comparing an
// unchanged description with itself would say nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT_NE does not leave the function, so a missing match has to be handled here too;
  // replace() at npos would throw.
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(Campaign, TheDigestIsOfWhatTheDescriptionSaysNotHowItIsWritten) {
  const std::string text = text_of(kTwoSocket);
  // The digest compared against comes from the same text the variants are made from, so they
  // differ from it by the replacements alone.
  const std::string digest = description_digest(parse_description(text, kTwoSocket));
  EXPECT_TRUE(is_description_digest(digest)) << digest;
  // Another layout, other comments, another number form, another path: the same description.
  const std::string relaid = "# another comment\n" + replaced(replaced(text, "cores = 4", "cores   =   0x4"),
                                                              "[[processor]]            # P1", "[[processor]]");
  EXPECT_EQ(description_digest(parse_description(relaid, "/elsewhere/two-socket.toml")), digest);
  // One value changed, or a label, or the summary: another description.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"cores = 4", "cores = 2"},
                                 {"name = \"CPU1\"", "name = \"CPU9\""},
                                 {"to_link = 1", "to_link = 2"},
                                 {"summary = \"two", "summary = \"Two"}}) {
    // Every change starts from the original text, so each is tested by itself. The last one alters
    // only the case of a letter, which is enough for another digest.
    EXPECT_NE(description_digest(parse_description(replaced(text, from, to), kTwoSocket)), digest) << to;
  }
}

// Shard 1 of 2 of a board and shard 2 of 2 of one that differs in one line
// once merged into a campaign neither is.
TEST(Campaign, MergeRefusesShardsOfTwoDescriptions) {
  const MachineDescription board = load_description(kTwoSocket);
  const MachineDescription other =
      parse_description(replaced(text_of(kTwoSocket), "cores = 4", "cores = 2"), kTwoSocket);
  // Name and summary must be equal here, so that the digest is what tells the two boards apart and
  // not something a reader would see in the report.
  ASSERT_EQ(board.name, other.name);
  ASSERT_EQ(board.summary, other.summary);
  std::vector<CampaignResult> shards = {campaign_of(board, Shard{1, 2}), campaign_of(other, Shard{2, 2})};
  try {
    merge_campaigns(shards, {"a.json", "b.json"});
    FAIL() << "merged";
  } catch (const DescriptionError& e) {
    // The first shard given is the measure, so the blame falls on the second. The message gives
    // both digests, the refused one and the one expected.
    EXPECT_EQ(e.file(), "b.json");
    EXPECT_EQ(e.key(), "description_digest");
    EXPECT_TRUE(contains(e.what(), shards[1].description_digest)) << e.what();
    EXPECT_TRUE(contains(e.what(), shards[0].description_digest)) << e.what();
  }
}

TEST(Campaign, MergeNamesTheFirstShardOfAnotherCampaign) {
  const MachineDescription board = load_description(kTwoSocket);
  std::vector<CampaignResult> shards;
  for (unsigned i : {1u, 2u, 3u}) shards.push_back(campaign_of(board, Shard{i, 3}));
  // Two shards are now wrong in different ways, the third by its faults and the second by its
  // name, to show that the refusal follows the order of the files.
  shards[2] = campaign_of(board, Shard{3, 3}, 2);  // pairs too
  shards[1].machine = "renamed";
  try {
    merge_campaigns(shards, {"1.json", "2.json", "3.json"});
    FAIL() << "merged";
  } catch (const DescriptionError& e) {
    EXPECT_EQ(e.file(), "2.json");
    EXPECT_EQ(e.key(), "machine.name");
  }
  // With the name put right, the second shard fits again and the difference in the third comes to
  // light.
  shards[1].machine = shards[0].machine;
  try {
    merge_campaigns(shards, {"1.json", "2.json", "3.json"});
    FAIL() << "merged";
  } catch (const DescriptionError& e) {
    EXPECT_EQ(e.file(), "3.json");
    EXPECT_EQ(e.key(), "max_faults");
  }
}

TEST(Campaign, MergeReadsNoMoreThanADescriptionMayHold) {
  const auto start = std::chrono::steady_clock::now();
  std::string err;
  // /dev/zero never ends, so the command can return only if the reading stops at its limit;
  // looking at the size beforehand would not do for a device. The time limit below catches a slow
  // stop.
  EXPECT_EQ(cli({"merge", "/dev/zero"}, nullptr, &err), 2);
  EXPECT_TRUE(contains(err, "/dev/zero: is larger than 16 MiB")) << err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(cli({"merge", FABRIC_SOURCE_DIR}, nullptr, &err), 2);
  EXPECT_TRUE(contains(err, "is a directory")) << err;
}

TEST(Campaign, MergedShardsReadFromFilesAreTheWholeCampaign) {
  const MachineDescription board = load_description(kTwoSocket);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "merge_test_shards";
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  // Shard 2 is written and listed first, so the merge has to put the runs in order to match the
  // campaign run as a whole.
  for (unsigned i : {2u, 1u}) {
    files.push_back((dir / ("s" + std::to_string(i) + ".json")).string());
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the merge opens it.
    std::ofstream(files.back()) << json_of(campaign_of(board, Shard{i, 2}));
  }
  // EXPECT and not ASSERT, so the directory is still removed when the results differ.
  EXPECT_EQ(json_of(merge_shard_files(files)), json_of(campaign_of(board, Shard{})));
  std::filesystem::remove_all(dir);
}

// The schema names the fault kinds and checks a shard may hold: every one
// the campaign tries and the model has, and no other; with two boots also
// the second boot's checks and the convergence check, and with one boot not.
TEST(Campaign, TheSchemaNamesTheKindsAndChecksThereAre) {
  const Json schema = Json::parse(text_of(std::string(FABRIC_SOURCE_DIR) + "/docs/schema/campaign.schema.json"));
  const Json& row = schema["properties"]["runs"]["items"]["properties"];
  std::vector<std::string> kinds;
  for (const FaultKind& k : fault_kinds()) kinds.push_back(k.name);
  // The lists are compared as vectors, so the schema must give the kinds in the order of
  // fault_kinds(), not just the same names.
  EXPECT_EQ(row["faults"]["items"]["properties"]["kind"]["enum"].get<std::vector<std::string>>(), kinds);
  std::vector<std::string> checks;
  // A board with nothing set up will do, because only the names of its checks are used, not their
  // results.
  for (const sim::CheckResult& c : sim::Board().check_all()) checks.push_back(c.name);
  checks.push_back(kModelRefusedCheck);
  std::vector<std::string> two_boots = checks;
  // Only the model's own checks get a second boot form; kModelRefusedCheck, added above, stays
  // without one. The order in which the names are added here is the order the schema must have.
  for (const sim::CheckResult& c : sim::Board().check_all()) two_boots.push_back(c.name + kSecondBootSuffix);
  two_boots.push_back("convergence");
  EXPECT_EQ(row["failed_checks"]["items"]["enum"].get<std::vector<std::string>>(), two_boots);
  // The "else" branch holds for a shard without "boots", which is how a campaign of one boot is
  // written. It must narrow the list to the checks of a single boot.
  const Json& one_boot = schema["else"]["properties"]["runs"]["items"]["properties"];
  EXPECT_EQ(one_boot["failed_checks"]["items"]["enum"].get<std::vector<std::string>>(), checks);
  // The choice rests on whether the key is there, not on its value. A shard that says "boots": 1
  // is therefore not a way to reach the one-boot branch.
  EXPECT_EQ(schema["if"]["required"], Json::array({"boots"}));
}

}  // namespace
}  // namespace fabric_sim
