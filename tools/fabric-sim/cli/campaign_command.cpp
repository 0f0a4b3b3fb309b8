// `fabric-sim campaign` and `fabric-sim merge`: a campaign run here or
// joined from shards, told the same way.
#include <memory>
#include <string>
#include <vector>

#include "fabric-sim/campaign/campaign.h"
#include "fabric-sim/campaign/merge.h"
#include "fabric-sim/campaign/parallel.h"
#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/cli/run_command.h"

namespace fabric_sim {
namespace {

// What campaign and merge both print: the report (or only its closing line
// with -q), the JSON, and the exit status.
struct CampaignOutputs {
  std::string json;
  bool quiet = false;
  std::string fail_on;  // "unclean": exit 1 when any run is not clean
};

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
  if (o.json != "-") {
    if (o.quiet) {
      write_campaign_verdict(out, result);
    } else {
      write_campaign(out, result);
    }
  }
  if (!write_to(o.json, out, err, [&](std::ostream& s) { write_campaign_json(s, result); })) return kExitBadInput;
  const bool failed = o.fail_on == "unclean" ? result.any_unclean() : result.unclean_without_fault();
  return failed ? kExitCheckFailed : kExitClean;
}

}  // namespace

Command add_campaign_command(CLI::App& tool) {
  auto file = std::make_shared<std::string>();
  auto options = std::make_shared<CampaignOptions>();
  auto shard = std::make_shared<std::string>();
  auto outputs = std::make_shared<CampaignOutputs>();
  CLI::App* app =
      add_subcommand(tool, "campaign", "run the machine once per fault (or pair of faults) and tabulate what happened",
                     kCampaignExitStatuses);
  app->add_option("file", *file, "the machine description (TOML); the built-in machine when absent");
  app->add_option("-j,--jobs", options->jobs, "run on N threads (default: every core)")->type_name("N");
  app->add_option("--faults", options->max_faults, "1: single faults; 2: and every pair of them")
      ->type_name("N")
      ->check(CLI::Range(1, 2));
  add_boots_option(*app, options->boots);
  app->add_option("--shard", *shard, "run only part I of N equal parts (join them with merge)")->type_name("I/N");
  add_campaign_outputs(*app, *outputs);
  return {app, [=](std::ostream& out, std::ostream& err) {
            CampaignOptions run = *options;
            if (!shard->empty() && !parse_shard(*shard, &run.shard)) {
              err << "fabric-sim: --shard " << *shard << ": give I/N, 1 <= I <= N\n";
              return kExitBadInput;
            }
            // The progress line is for a person watching a terminal.
            if (!outputs->quiet && is_terminal_stderr(err)) run.progress = &err;
            return write_campaign_outputs(run_campaign(machine_from(*file), run), *outputs, out, err);
          }};
}

Command add_merge_command(CLI::App& tool) {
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

}  // namespace fabric_sim
