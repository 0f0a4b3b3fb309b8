/*
 * Turns a command line into one action and an exit status. run_cli() declares the subcommands on
 * one CLI11 parser, parses the line, then runs the command it named, or the built-in machine when
 * it named none. Functions that declare a command bind its options to shared storage and return a
 * closure that reads them after parsing. Output files go through write_to(), and exceptions thrown
 * while a command runs end in run_cli(), which turns them into a message and a status.
 */
#include "fabric-sim/cli.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fabric-sim/campaign.h"
#include "fabric-sim/census.h"
#include "fabric-sim/check.h"
#include "fabric-sim/command.h"
#include "fabric-sim/default_machine.h"
#include "fabric-sim/emit_c.h"
#include "fabric-sim/graph.h"
#include "fabric-sim/merge.h"
#include "fabric-sim/reports.h"
#include "fabric-sim/run.h"
#include "fabric-sim/version.h"

namespace fabric_sim {
namespace {

const char* const kDescription =
    "Runs the fabric initialisation module on a model machine (processors, coherent links, IO chains,\n"
    "link faults and the platform's callback policies, described in TOML) and reports what the module\n"
    "did and whether the result is sound: the events it posted, the processors and the node numbers\n"
    "it gave, every routing table, the IO chains, every link with its capability and what was chosen,\n"
    "traffic and buffer settings, and the verdict of every model check.\n"
    "With no command it runs the built-in four-socket machine; `fabric-sim COMMAND --help` tells a command.\n";

const char* const kRunExitStatuses =
    "Exit status: 0 the checks are clean; 1 a check failed (the machine was left mis-programmed);\n"
    "2 a bad description, bad arguments or an output that cannot be written.";

// Plain text, kept apart from the parsers run_cli() declares: a new command has to be added in
// both places to show up in this list.
const char* const kFooter = R"(
Commands:
  fabric-sim                      run the built-in four-socket machine and print the report
  fabric-sim run board.toml       run a described machine
  fabric-sim check board.toml     read and validate the description: every error, then warnings
  fabric-sim campaign board.toml  run once per fault (--faults 2: and pair of faults), tabulate the outcomes
  fabric-sim merge s*.json        join the JSON of a campaign's shards into the whole campaign
  fabric-sim cost a.toml b.toml   run each machine; a Markdown table of its accesses and platform calls
  fabric-sim example              print the built-in machine's description, to start from
  fabric-sim graph board.toml     the topology graph computed for the board's coherent fabric
  fabric-sim census               every connected shape of 1 to 8 processors, with catalogue and generated graph
  fabric-sim emit-c board.toml -o board.c   the board's platform code as C for firmware

Exit status of the run with no command: 0 the checks are clean; 1 a check failed;
2 bad arguments or an output that cannot be written. Each command's --help gives its own.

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

// The outputs of a run; FILE "-" is standard output and replaces the report.
struct RunOutputs {
  // An empty name means that the output was not asked for.
  std::string json, dot, trace;
  bool quiet = false;
  // One output on standard output is enough to hold back the report, which would otherwise be
  // mixed into the JSON, graph or trace.
  bool takes_stdout() const { return json == "-" || dot == "-" || trace == "-"; }
  // Tells run_cli() whether an option was given before a command's name. An option added to this
  // struct has to be added here too, or it would be ignored there without a message.
  bool any() const { return !json.empty() || !dot.empty() || !trace.empty() || quiet; }
};

// CLI11 keeps references to the fields and fills them while parsing, so `o` must stay alive and in
// place until then. The tool itself and `run` each pass their own RunOutputs.
void add_run_outputs(CLI::App& app, RunOutputs& o) {
  app.add_option("--json", o.json, "write the report as JSON to FILE (docs/schema/run.schema.json)")->type_name("FILE");
  app.add_option("--dot", o.dot, "write the fabric as a Graphviz graph to FILE")->type_name("FILE");
  app.add_option("--trace", o.trace, "write every configuration access, decoded, to FILE")->type_name("FILE");
  app.add_flag("-q,--quiet", o.quiet, "print only the verdict line instead of the whole report");
}

MachineDescription machine_from(const std::string& file) {
  // An empty name selects the built-in machine; load_description() reads the others.
  return file.empty() ? default_machine() : load_description(file);
}

int run_and_report(const std::string& file, const RunOutputs& o, std::ostream& out, std::ostream& err) {
  const MachineDescription machine = machine_from(file);
  RunOptions options;
  // The trace is recorded only when it will be written.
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
  // The call stands before `&& written` so that it is made even after an earlier output failed:
  // one unwritable file does not cost the user the others.
  written = write_to(o.dot, out, err, [&](std::ostream& s) { write_dot(s, result); }) && written;
  written = write_to(o.trace, out, err, [&](std::ostream& s) { write_trace(s, result.trace); }) && written;
  // An unwritable output outranks the verdict: a run whose checks failed still returns 2 here, not
  // 1.
  if (!written) return kExitBadInput;
  return result.clean() ? kExitClean : kExitCheckFailed;
}

Command add_run_command(CLI::App& tool) {
  // Shared between the parser, which fills them later, and the closure, which outlives this
  // function.
  auto file = std::make_shared<std::string>();
  auto outputs = std::make_shared<RunOutputs>();
  CLI::App* app = add_subcommand(tool, "run", "run a described machine and print the report", kRunExitStatuses);
  app->add_option("file", *file, "the machine description (TOML)")->required();
  add_run_outputs(*app, *outputs);
  return {app, [=](std::ostream& out, std::ostream& err) { return run_and_report(*file, *outputs, out, err); }};
}

Command add_campaign_command(CLI::App& tool) {
  auto file = std::make_shared<std::string>();
  auto options = std::make_shared<CampaignOptions>();
  auto shard = std::make_shared<std::string>();
  auto outputs = std::make_shared<CampaignOutputs>();
  CLI::App* app =
      add_subcommand(tool, "campaign", "run the machine once per fault (or pair of faults) and tabulate what happened",
                     kCampaignExitStatuses);
  // Not required, unlike the file of `run`: left out, the name stays empty and machine_from()
  // gives the built-in machine.
  app->add_option("file", *file, "the machine description (TOML); the built-in machine when absent");
  app->add_option("-j,--jobs", options->jobs, "run on N threads (default: every core)")->type_name("N");
  app->add_option("--faults", options->max_faults, "1: single faults; 2: and every pair of them")
      ->type_name("N")
      ->check(CLI::Range(1, 2));
  app->add_option("--shard", *shard, "run only part I of N equal parts (join them with merge)")->type_name("I/N");
  add_campaign_outputs(*app, *outputs);
  return {app, [=](std::ostream& out, std::ostream& err) {
            // Works on a copy, so the shard and the progress stream are set without touching the
            // parsed options.
            CampaignOptions run = *options;
            // The shard is kept as text by the parser and read only here, so a malformed one gets
            // this message instead of CLI11's. Without --shard the default of CampaignOptions
            // stands.
            if (!shard->empty() && !parse_shard(*shard, &run.shard)) {
              err << "fabric-sim: --shard " << *shard << ": give I/N, 1 <= I <= N\n";
              return kExitBadInput;
            }
            // The progress line is for a person watching a terminal.
            if (!outputs->quiet && is_terminal_stderr(err)) run.progress = &err;
            return write_campaign_outputs(run_campaign(machine_from(*file), run), *outputs, out, err);
          }};
}

Command add_cost_command(CLI::App& tool) {
  auto files = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<std::string>();
  CLI::App* app = add_subcommand(
      tool, "cost", "run each machine and print a Markdown table of its configuration accesses and platform calls",
      "Exit status: 0 every machine ran; 2 a bad description, bad arguments or an output that cannot be\n"
      "written. The machines' checks do not change it: `run` tells those.");
  app->add_option("files", *files, "the machine descriptions (TOML)")->required();
  app->add_option("--json", *json,
                  "write the same as JSON to FILE (docs/schema/cost.schema.json); \"-\" replaces the table")
      ->type_name("FILE");
  return {app, [=](std::ostream& out, std::ostream& err) {
            std::vector<RunResult> runs;
            // All machines run before anything is written, so a bad description among the files
            // stops the command without a partial table.
            for (const std::string& f : *files) runs.push_back(run_machine(load_description(f)));
            // With a file name the table is still printed beside the JSON; only "-" replaces it.
            if (*json != "-") write_cost_table(out, runs);
            // Without --json the path is empty, which write_to() counts as success, so the status
            // is 0.
            return write_to(*json, out, err, [&](std::ostream& s) { write_cost_json(s, runs); }) ? kExitClean
                                                                                                 : kExitBadInput;
          }};
}

Command add_example_command(CLI::App& tool) {
  CLI::App* app = add_subcommand(tool, "example", "print the description of the built-in machine", "Exit status: 0.");
  return {app, [](std::ostream& out, std::ostream&) {
            out << default_machine_text();
            return kExitClean;
          }};
}

}  // namespace

CLI::App* add_subcommand(CLI::App& tool, const std::string& name, const std::string& description,
                         const std::string& exit_statuses) {
  CLI::App* app = tool.add_subcommand(name, description);
  app->footer("\n" + exit_statuses + "\n");
  return app;
}

bool write_to(const std::string& path, std::ostream& out, std::ostream& err,
              const std::function<void(std::ostream&)>& write) {
  // An output that was not asked for counts as written, which lets callers pass their option
  // unconditionally.
  if (path.empty()) return true;
  if (path == "-") {
    write(out);
    return true;
  }
  std::ofstream file(path);
  if (file) write(file);
  // One test for two cases: the file did not open, or the stream failed while the callback wrote
  // to it.
  if (!file) {
    err << "fabric-sim: " << path << ": cannot be written\n";
    return false;
  }
  return true;
}

int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App tool(kDescription, "fabric-sim");
  tool.footer(kFooter);
  tool.set_version_flag("--version", std::string("fabric-sim ") + FABRIC_SIM_VERSION, "print the version and exit");
  // The options of the run with no command; a command takes only its own, after its name.
  RunOutputs outputs;
  add_run_outputs(tool, outputs);
  // The Command entries point to parsers owned by `tool`, so they are usable only while it lives.
  // They are declared before parsing, as CLI11 must know the names to recognise them.
  const std::vector<Command> commands = {add_run_command(tool),    add_check_command(tool), add_campaign_command(tool),
                                         add_merge_command(tool),  add_cost_command(tool),  add_example_command(tool),
                                         add_emit_c_command(tool), add_graph_command(tool), add_census_command(tool)};
  // None is allowed because the bare tool runs the built-in machine; two commands on one line are
  // refused.
  tool.require_subcommand(0, 1);

  try {
    tool.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here as well: CLI11 throws for them, and exit() prints their
    // text and returns 0. Its various error codes are all folded into status 2.
    const int status = tool.exit(e, out, err);
    return status == 0 ? kExitClean : kExitBadInput;
  }

  try {
    for (const Command& c : commands) {
      // A CLI11 parser converts to true when its subcommand was on the line.
      if (!*c.parser) continue;
      // In `fabric-sim --quiet run board.toml` the flag goes to the tool's own outputs, which
      // `run` never sees, so the line is refused rather than run without it.
      if (outputs.any()) {
        err << "fabric-sim: " << c.parser->get_name() << " takes its options after its name, and only its own; see "
            << "fabric-sim " << c.parser->get_name() << " --help\n";
        return kExitBadInput;
      }
      return c.run(out, err);
    }
    // The empty name stands for the built-in machine.
    return run_and_report("", outputs, out, err);
  } catch (const DescriptionError& e) {
    err << "fabric-sim: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const std::exception& e) {
    err << "fabric-sim: the run stopped: " << e.what() << "\n";
    return kExitCheckFailed;
  }
}

}  // namespace fabric_sim
