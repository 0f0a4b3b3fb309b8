#include "fabric-sim/cli.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fabric-sim/campaign.h"
#include "fabric-sim/default_machine.h"
#include "fabric-sim/emit_c.h"
#include "fabric-sim/merge.h"
#include "fabric-sim/reports.h"
#include "fabric-sim/run.h"

namespace fabric_sim {
namespace {

const char* const kDescription =
    "Runs the fabric initialisation module on a model machine (processors, coherent links, IO chains,\n"
    "link faults and the platform's callback policies, described in TOML) and reports what the module\n"
    "did and whether the result is sound: the events it posted, the processors and the node numbers\n"
    "it gave, every routing table, the IO chains, every link with its capability and what was chosen,\n"
    "traffic and buffer settings, and the verdict of every model check.\n";

const char* const kFooter = R"(
Commands:
  fabric-sim                      run the built-in four-socket machine and print the report
  fabric-sim run board.toml       run a described machine
  fabric-sim check board.toml     only read and validate the description
  fabric-sim campaign board.toml  run once per fault (--faults 2: and pair of faults), tabulate the outcomes
  fabric-sim merge s*.json        join the JSON of a campaign's shards into the whole campaign
  fabric-sim cost a.toml b.toml   run each machine; a Markdown table of its accesses and platform calls
  fabric-sim example              print the built-in machine's description, to start from
  fabric-sim emit-c board.toml -o board.c   the board's platform code as C for firmware

Outputs (with run or with no command; FILE "-" is standard output and replaces the report):
  --json FILE    the report's content for programs      --dot FILE   the fabric as a Graphviz graph
  --trace FILE   every configuration access, decoded    --quiet      print only the verdict line

Exit status: 0 the checks are clean; 1 a check failed (the machine was left mis-programmed);
2 a bad description or bad arguments.

A description (every key in docs/machine-format.md):

  [[processor]]              # P0, the boot processor
  family = "10h"
  cores = 4
  southbridge_link = 2
  [[processor]]              # P1
  family = "10h"

  [[coherent]]               # P0 link 0 <-> P1 link 1
  from = 0
  from_link = 0
  to = 1
  to_link = 1

  [[chain]]                  # the southbridge chain behind P0 link 2
  processor = 0
  link = 2
    [[chain.device]]
    vendor = 0xFAB5
    device = 0x0100

  [platform]
  bus_increment = 0x20
  [[platform.cpu_link_limits]]   # policies are keyed by node number, as the callbacks see them
  node = 0
  link = 0
  max_frequency = 1000

Example: fabric-sim run board.toml --dot fabric.dot && dot -Tsvg fabric.dot -o fabric.svg
)";

struct Outputs {
  std::string json, dot, trace;
  bool quiet = false;
  bool takes_stdout() const { return json == "-" || dot == "-" || trace == "-"; }
};

// Writes to FILE, or to `out` for "-"; false (with a message) when FILE cannot be written.
bool write_to(const std::string& path, std::ostream& out, std::ostream& err,
              const std::function<void(std::ostream&)>& write) {
  if (path.empty()) return true;
  if (path == "-") {
    write(out);
    return true;
  }
  std::ofstream file(path);
  if (file) write(file);
  if (!file) {
    err << "fabric-sim: " << path << ": cannot be written\n";
    return false;
  }
  return true;
}

MachineDescription machine_from(const std::string& file) {
  return file.empty() ? default_machine() : load_description(file);
}

int run(const std::string& file, const Outputs& o, std::ostream& out, std::ostream& err) {
  const MachineDescription machine = machine_from(file);
  RunOptions options;
  options.trace = !o.trace.empty();
  const RunResult result = run_machine(machine, options);
  if (!o.takes_stdout()) {
    if (o.quiet) {
      write_verdict(out, result, true);
    } else {
      write_text_report(out, result);
    }
  }
  bool written = write_to(o.json, out, err, [&](std::ostream& s) { write_json_report(s, result); });
  written = write_to(o.dot, out, err, [&](std::ostream& s) { write_dot(s, result); }) && written;
  written = write_to(o.trace, out, err, [&](std::ostream& s) { write_trace(s, result.trace); }) && written;
  if (!written) return kExitBadInput;
  return result.clean() ? kExitClean : kExitCheckFailed;
}

int check(const std::string& file, std::ostream& out) {
  const MachineDescription m = load_description(file);
  size_t devices = 0;
  for (const ChainDesc& c : m.chains) devices += c.devices.size();
  out << file << ": a valid description of " << m.processors.size() << " processor"
      << (m.processors.size() == 1 ? "" : "s") << ", " << m.coherent.size() << " coherent link"
      << (m.coherent.size() == 1 ? "" : "s") << ", " << m.chains.size() << " IO chain"
      << (m.chains.size() == 1 ? "" : "s") << " with " << devices << " device" << (devices == 1 ? "" : "s") << " and "
      << m.faults.size() << " link fault" << (m.faults.size() == 1 ? "" : "s") << "\n";
  return kExitClean;
}

// What campaign and merge print, and their exit status.
int campaign_outputs(const CampaignResult& result, const Outputs& o, bool fail_on_unclean, std::ostream& out,
                     std::ostream& err) {
  if (!o.takes_stdout()) {
    if (o.quiet) {
      write_campaign_verdict(out, result);
    } else {
      write_campaign(out, result);
    }
  }
  if (!write_to(o.json, out, err, [&](std::ostream& s) { write_campaign_json(s, result); })) return kExitBadInput;
  const bool failed = fail_on_unclean ? result.any_unclean() : result.unclean_without_fault();
  return failed ? kExitCheckFailed : kExitClean;
}

int campaign(const std::string& file, CampaignOptions options, const std::string& shard, const Outputs& o,
             bool fail_on_unclean, std::ostream& out, std::ostream& err) {
  if (!shard.empty() && !parse_shard(shard, &options.shard)) {
    err << "fabric-sim: --shard " << shard << ": give I/N, 1 <= I <= N\n";
    return kExitBadInput;
  }
  // The progress line is for a person watching a terminal.
  if (!o.quiet && is_terminal_stderr(err)) options.progress = &err;
  return campaign_outputs(run_campaign(machine_from(file), options), o, fail_on_unclean, out, err);
}

int cost(const std::vector<std::string>& files, std::ostream& out) {
  std::vector<RunResult> runs;
  for (const std::string& file : files) runs.push_back(run_machine(load_description(file)));
  write_cost_table(out, runs);
  return kExitClean;
}

}  // namespace

int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app(kDescription, "fabric-sim");
  app.footer(kFooter);
  app.fallthrough();
  Outputs o;
  app.add_option("--json", o.json, "write the report (or the campaign) as JSON to FILE")->type_name("FILE");
  app.add_option("--dot", o.dot, "write the fabric as a Graphviz graph to FILE")->type_name("FILE");
  app.add_option("--trace", o.trace, "write every configuration access, decoded, to FILE")->type_name("FILE");
  app.add_flag("-q,--quiet", o.quiet, "print only the verdict line instead of the whole report");

  std::string file;
  CLI::App* run_cmd = app.add_subcommand("run", "run a described machine and print the report");
  run_cmd->add_option("file", file, "the machine description (TOML)")->required();
  CLI::App* check_cmd = app.add_subcommand("check", "read and validate a description, run nothing");
  check_cmd->add_option("file", file, "the machine description (TOML)")->required();
  CLI::App* campaign_cmd =
      app.add_subcommand("campaign", "run the machine once per fault (or pair of faults) and tabulate what happened");
  campaign_cmd->add_option("file", file, "the machine description (TOML); the built-in machine when absent");
  CampaignOptions campaign_options;
  std::string shard, fail_on;
  campaign_cmd->add_option("-j,--jobs", campaign_options.jobs, "run on N threads (default: every core)")
      ->type_name("N");
  campaign_cmd->add_option("--faults", campaign_options.max_faults, "1: single faults; 2: and every pair of them")
      ->type_name("N")
      ->check(CLI::Range(1, 2));
  campaign_cmd->add_option("--shard", shard, "run only the I-th of N equal parts (join them with merge)")
      ->type_name("I/N");
  std::vector<std::string> shard_files;
  CLI::App* merge_cmd =
      app.add_subcommand("merge", "join the JSON of a campaign's shards into the report of the whole campaign");
  merge_cmd->add_option("shards", shard_files, "the shards' JSON (campaign --shard I/N --json FILE)")->required();
  for (CLI::App* cmd : {campaign_cmd, merge_cmd}) {
    cmd->add_option("--fail-on", fail_on, "unclean: exit 1 when any run of the campaign is not clean")
        ->check(CLI::IsMember({"unclean"}));
  }
  std::vector<std::string> files;
  CLI::App* cost_cmd = app.add_subcommand(
      "cost", "run each machine and print a Markdown table of its configuration accesses and platform calls");
  cost_cmd->add_option("files", files, "the machine descriptions (TOML)")->required();
  CLI::App* example_cmd = app.add_subcommand("example", "print the description of the built-in machine");
  EmitCRequest emit;
  CLI::App* emit_cmd = declare_emit_c(app, emit);
  app.require_subcommand(0, 1);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e, out, err);
    return status == 0 ? kExitClean : kExitBadInput;
  }

  try {
    if (*example_cmd) {
      out << default_machine_text();
      return kExitClean;
    }
    if (*check_cmd) return check(file, out);
    if (*cost_cmd) return cost(files, out);
    if (*emit_cmd) return emit_c_command(emit, TopologyListSource(), out, err);
    if (*campaign_cmd) return campaign(file, campaign_options, shard, o, !fail_on.empty(), out, err);
    if (*merge_cmd) return campaign_outputs(merge_shard_files(shard_files), o, !fail_on.empty(), out, err);
    return run(file, o, out, err);
  } catch (const DescriptionError& e) {
    err << "fabric-sim: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const std::exception& e) {
    err << "fabric-sim: the run stopped: " << e.what() << "\n";
    return kExitCheckFailed;
  }
}

}  // namespace fabric_sim
