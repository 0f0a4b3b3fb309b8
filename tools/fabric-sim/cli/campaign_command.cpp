// `fabric-sim campaign` and `fabric-sim merge`: a campaign run here or
// joined from shards, told the same way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fabric-sim/campaign/campaign.h"
#include "fabric-sim/campaign/merge.h"
#include "fabric-sim/campaign/parallel.h"
#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/cli/numbers.h"
#include "fabric-sim/cli/run_command.h"

namespace fabric_sim {
namespace {

// What campaign and merge both print: the report (or only its closing line
// with -q), the JSON, and the exit status.
struct CampaignOutputs {
  // "-" sends the JSON to standard output, so the text report is then held back to keep the two
  // from mixing.
  std::string json;
  bool quiet = false;
  // Empty or "unclean", as the option's check admits nothing else.
  std::string fail_on;  // "unclean": exit 1 when any run is not clean
};

const char* const kCampaignExitStatuses =
    "Exit status: 0 the machine without a fault passes its checks (with --fail-on unclean: every run does,\n"
    "or the one run of --row); 1 it does not; 2 a bad description, bad arguments or an output that cannot\n"
    "be written.";
const char* const kMergeExitStatuses =
    "Exit status: 0 the machine without a fault passes its checks (with --fail-on unclean: every run does);\n"
    "1 it does not; 2 bad shards, bad arguments or an output that cannot be written.";

// CLI11 keeps references to the fields of o and fills them when it parses, so o must outlive this
// call. Both commands hold it in a shared_ptr for that reason.
void add_campaign_outputs(CLI::App& app, CampaignOutputs& o) {
  app.add_option("--json", o.json,
                 "write the campaign as JSON to FILE (docs/schema/campaign.schema.json); \"-\" replaces the report")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", o.quiet, "print only the closing line, and no progress");
  app.add_option("--fail-on", o.fail_on, "unclean: exit 1 when any run of the campaign is not clean")
      ->check(CLI::IsMember({"unclean"}));
}

// `report`: standard output is free for the report (no other output was sent there).
int write_campaign_outputs(const CampaignResult& result, const CampaignOutputs& o, std::ostream& out, std::ostream& err,
                           bool report = true) {
  if (report && o.json != "-") {
    if (o.quiet) {
      write_campaign_verdict(out, result);
    } else {
      write_campaign(out, result);
    }
  }
  // A failed write returns before the verdict is looked at, so status 2 wins over 1 when the
  // campaign is also unclean.
  if (!write_to(o.json, out, err, [&](std::ostream& s) { write_campaign_json(s, result); })) return kExitBadInput;
  // Without --fail-on, only the machine without a fault decides: a campaign where it passes but
  // some faulted run does not exits 0, and exits 1 with --fail-on unclean.
  const bool failed = o.fail_on == "unclean" ? result.any_unclean() : result.unclean_without_fault();
  return failed ? kExitCheckFailed : kExitClean;
}

}  // namespace

// --row N: the one run a campaign is asked for, and --export FILE, its board as a description.
struct RunChoice {
  size_t row = 0;
  // Needed to tell --row 0 from no --row, as row is 0 in both cases. It is null until the command
  // is built, and choose_row dereferences it.
  CLI::Option* given = nullptr;
  std::string export_file;  // "-": standard output, in place of the report
};

// The run --row names, checked against the campaign's runs; false (with a message) when it has no such run.
bool choose_row(const RunChoice& choice, const MachineDescription& machine, CampaignOptions& run, std::ostream& err) {
  if (choice.given->count() == 0) return true;
  // The number of runs depends on the machine and on --faults, so this check cannot be made while
  // the arguments are parsed. With 10 runs, row 9 is the last allowed and 10 is refused.
  const size_t runs = campaign_runs(machine, run.max_faults);
  if (choice.row >= runs) {
    err << "fabric-sim: --row " << choice.row << ": allowed 0 to " << runs - 1 << ", the runs of this campaign\n";
    return false;
  }
  run.row = choice.row;
  return true;
}

Command add_campaign_command(CLI::App& tool) {
  // The parser writes into these after this function has returned, and the action below reads them
  // later still. The action's captured copies of the pointers keep them alive.
  auto file = std::make_shared<std::string>();
  auto options = std::make_shared<CampaignOptions>();
  auto shard = std::make_shared<std::string>();
  auto outputs = std::make_shared<CampaignOutputs>();
  auto choice = std::make_shared<RunChoice>();
  CLI::App* app =
      add_subcommand(tool, "campaign", "run the machine once per fault (or pair of faults) and tabulate what happened",
                     kCampaignExitStatuses);
  app->add_option("file", *file, "the machine description (TOML); the built-in machine when absent");
  add_jobs_option(*app, options->jobs, "run");
  app->add_option("--faults", options->max_faults, "1: single faults (the default); 2: and every pair of them")
      ->type_name("N")
      ->check(whole_number_check(1, 2, "1 or 2"));
  add_boots_option(*app, options->boots);
  CLI::Option* shard_option =
      app->add_option("--shard", *shard,
                      "run only part I of N equal parts, 1 <= I <= N <= " + std::to_string(kMaxShards) +
                          " (join them with merge)")
          ->type_name("I/N");
  // Must come before --row, whose excludes looks --json up by name: CLI11 throws when no such
  // option has been added yet.
  add_campaign_outputs(*app, *outputs);
  choice->given = app->add_option("--row", choice->row,
                                  "run only run N of the campaign (the # of its row; 0 is the machine without a fault)")
                      ->type_name("N")
                      ->check(whole_number_check(0, SIZE_MAX, "0 to the campaign's last run"))
                      ->excludes(shard_option)
                      ->excludes("--json");
  // Since --export needs --row and --row excludes --json, the JSON and the exported board cannot
  // both claim standard output.
  app->add_option("--export", choice->export_file,
                  "with --row: write the board with that run's faults to FILE as a description, to run, trace and "
                  "change on its own; \"-\" replaces the report")
      ->type_name("FILE")
      ->needs(choice->given);
  return {app, [=](std::ostream& out, std::ostream& err) {
            // A copy, so that the shard, row and progress stream set below stay with this run and
            // the parsed options keep their values.
            CampaignOptions run = *options;
            // A malformed shard is reported before the description is read, so bad arguments cost
            // no file access.
            if (!shard->empty()) {
              const std::optional<Shard> part = parse_shard(*shard);
              if (!part) {
                err << "fabric-sim: --shard " << *shard
                    << ": give I/N, whole numbers with 1 <= I <= N <= " << kMaxShards << "\n";
                return kExitBadInput;
              }
              run.shard = *part;
            }
            const MachineDescription machine = machine_from(*file);
            if (!choose_row(*choice, machine, run, err)) return kExitBadInput;
            // The progress line is for a person watching a terminal.
            if (!outputs->quiet && is_terminal_stderr(err)) run.progress = &err;
            const CampaignResult result = run_campaign(machine, run);
            // The verdict is kept rather than returned at once: a run that fails its checks is
            // just the one to export, so the board is written whatever the status.
            const int status = write_campaign_outputs(result, *outputs, out, err, choice->export_file != "-");
            const bool exported = write_to(choice->export_file, out, err, [&](std::ostream& s) {
              write_campaign_run_description(s, machine, run.max_faults, choice->row, run.boots);
            });
            // An export that cannot be written overrides the verdict, even a clean one.
            return exported ? status : kExitBadInput;
          }};
}

Command add_merge_command(CLI::App& tool) {
  auto files = std::make_shared<std::vector<std::string>>();
  auto outputs = std::make_shared<CampaignOutputs>();
  CLI::App* app = add_subcommand(
      tool, "merge", "join the JSON of a campaign's shards into the report of the whole campaign", kMergeExitStatuses);
  app->add_option("shards", *files, "the shards' JSON (campaign --shard I/N --json FILE), in any order")->required();
  add_campaign_outputs(*app, *outputs);
  return {app, [=](std::ostream& out, std::ostream& err) {
            // The shards are read and joined before the output function is entered, so a bad shard
            // throws out of this action with no report or JSON begun.
            return write_campaign_outputs(merge_shard_files(*files), *outputs, out, err);
          }};
}

}  // namespace fabric_sim
