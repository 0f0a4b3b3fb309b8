/*
 * Joins the shards of a campaign into one result and writes campaign results out.
 * merge_shard_files reads the JSON files, and merge_campaigns puts the shards in order, checks
 * that they belong together and cover every run, and appends their rows. The output options and
 * the exit status are kept apart from the merge command, so that they work on a CampaignResult
 * however it was obtained.
 */
#include "fabric-sim/merge.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>

#include "fabric-sim/cli.h"

namespace fabric_sim {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DescriptionError(path, 0, "", "cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool same_campaign(const CampaignResult& a, const CampaignResult& b) {
  // The shard's index is not compared, because it has to differ from shard to shard.
  return a.machine == b.machine && a.file == b.file && a.summary == b.summary && a.max_faults == b.max_faults &&
         a.single_faults == b.single_faults && a.total_runs == b.total_runs && a.shard.count == b.shard.count;
}

// A shard holds exactly the runs its range names, in order.
bool holds_its_range(const CampaignResult& s) {
  // The end is exclusive: a range from 10 to 15 needs five rows with the indexes 10 to 14.
  const size_t first = s.shard.begin(s.total_runs);
  if (s.rows.size() != s.shard.end(s.total_runs) - first) return false;
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rows[i].index != first + i) return false;
  }
  return true;
}

}  // namespace

CampaignResult merge_campaigns(std::vector<CampaignResult> shards, const std::vector<std::string>& files) {
  if (shards.empty()) throw DescriptionError("merge", 0, "", "no shards given");
  // Positions are sorted rather than the shards themselves, so shards[i] still belongs to files[i]
  // and an error can name the right file. files must therefore be as long as shards.
  std::vector<size_t> order(shards.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return shards[a].shard.index < shards[b].shard.index; });
  const CampaignResult& first = shards[order.front()];
  // The lowest shard sets the expected count; same_campaign then holds the others to it.
  if (shards.size() != first.shard.count) {
    throw DescriptionError(files[order.front()], 0, "",
                           "a shard of " + std::to_string(first.shard.count) + ", but " +
                               std::to_string(shards.size()) + " shards were given");
  }
  CampaignResult merged = first;
  merged.rows.clear();
  merged.shard = Shard{};
  for (size_t k = 0; k < order.size(); ++k) {
    CampaignResult& s = shards[order[k]];
    const std::string& file = files[order[k]];
    if (!same_campaign(first, s)) throw DescriptionError(file, 0, "", "a shard of another campaign");
    // Indexes start at 1 and are sorted here, so the first gap or repeat shows as a mismatch:
    // shards 1, 3, 3 of 3 fail at k = 1 with shard 2 reported.
    if (s.shard.index != k + 1) {
      throw DescriptionError(
          file, 0, "",
          "shard " + std::to_string(k + 1) + " of " + std::to_string(first.shard.count) + " is missing or given twice");
    }
    if (!holds_its_range(s)) throw DescriptionError(file, 0, "", "the runs do not match the shard's range");
    // Only the rows are moved out. first refers to one of these shards, and its other fields must
    // stay intact for the comparisons in later rounds.
    std::move(s.rows.begin(), s.rows.end(), std::back_inserter(merged.rows));
  }
  return merged;
}

const char* const kCampaignExitStatuses =
    "Exit status: 0 the machine without a fault passes its checks (with --fail-on unclean: every run does);\n"
    "1 it does not; 2 a bad description, bad shards, bad arguments or an output that cannot be written.";

void add_campaign_outputs(CLI::App& app, CampaignOutputs& o) {
  app.add_option("--json", o.json,
                 "write the campaign as JSON to FILE (docs/schema/campaign.schema.json); \"-\" replaces the report")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", o.quiet, "print only the closing line, and no progress");
  app.add_option("--fail-on", o.fail_on, "unclean: exit 1 when any run of the campaign is not clean")
      ->check(CLI::IsMember({"unclean"}));
}

int write_campaign_outputs(const CampaignResult& result, const CampaignOutputs& o, std::ostream& out,
                           std::ostream& err) {
  // With "-" the JSON goes to standard output, so the report is held back to keep the document
  // parseable.
  if (o.json != "-") {
    if (o.quiet) {
      write_campaign_verdict(out, result);
    } else {
      write_campaign(out, result);
    }
  }
  // A failed write decides the exit status before the campaign's own results are looked at.
  if (!write_to(o.json, out, err, [&](std::ostream& s) { write_campaign_json(s, result); })) return kExitBadInput;
  const bool failed = o.fail_on == "unclean" ? result.any_unclean() : result.unclean_without_fault();
  return failed ? kExitCheckFailed : kExitClean;
}

Command add_merge_command(CLI::App& tool) {
  // Option parsing fills these after this function has returned; the lambda shares their
  // ownership.
  auto files = std::make_shared<std::vector<std::string>>();
  auto outputs = std::make_shared<CampaignOutputs>();
  CLI::App* app =
      add_subcommand(tool, "merge", "join the JSON of a campaign's shards into the report of the whole campaign",
                     kCampaignExitStatuses);
  app->add_option("shards", *files, "the shards' JSON (campaign --shard I/N --json FILE), in any order")->required();
  add_campaign_outputs(*app, *outputs);
  return {app, [=](std::ostream& out, std::ostream& err) {
            return write_campaign_outputs(merge_shard_files(*files), *outputs, out, err);
          }};
}

CampaignResult merge_shard_files(const std::vector<std::string>& files) {
  std::vector<CampaignResult> shards;
  // Every file is read before merging starts, in the given order, which gives merge_campaigns the
  // matching positions it relies on.
  for (const std::string& file : files) shards.push_back(read_campaign_json(read_file(file), file));
  return merge_campaigns(std::move(shards), files);
}

}  // namespace fabric_sim
