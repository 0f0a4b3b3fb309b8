/*
 * Runs machines and writes their results, for the run, cost and example subcommands. For a run,
 * the parsed RunOutputs decides both what run_machine has to record and which outputs are written
 * afterwards, and the exit status combines the success of those writes with the outcome of the
 * checks. The cost command gathers the results of several runs before it prints them, and example
 * prints the built-in text without running a machine.
 */
#include "fabric-sim/cli/run_command.h"

#include <memory>
#include <string>
#include <vector>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/cli/numbers.h"
#include "fabric-sim/description/default_machine.h"
#include "fabric-sim/report/reports.h"
#include "fabric-sim/run/run.h"

namespace fabric_sim {
namespace {

const char* const kRunExitStatuses =
    "Exit status: 0 the checks are clean; 1 a check failed (the machine was left mis-programmed; with\n"
    "--boots 2 also: the second boot differs from the first); 2 a bad description, bad arguments or an\n"
    "output that cannot be written.";

// The trace of each boot, the second after a line that says where it starts.
void write_traces(std::ostream& out, const RunResult& result) {
  write_trace(out, result.trace);
  // After a single boot there is no second result, so the trace ends here without the separating
  // line.
  if (!result.second_boot) return;
  out << "# The second boot, after a warm reset.\n";
  write_trace(out, result.second_boot->trace);
}

}  // namespace

// CLI11 keeps references to the fields of `o` and fills them while parsing, so `o` has to outlive
// the parse; add_run_command holds it in a shared_ptr for that reason.
void add_run_outputs(CLI::App& app, RunOutputs& o) {
  app.add_option("--json", o.json, "write the report as JSON to FILE (docs/schema/run.schema.json)")->type_name("FILE");
  app.add_option("--dot", o.dot, "write the fabric as a Graphviz graph to FILE")->type_name("FILE");
  app.add_option("--trace", o.trace, "write every configuration access, decoded, to FILE")->type_name("FILE");
  app.add_option("--lspci", o.lspci,
                 "write the final configuration space of every processor function and IO device to FILE, all of "
                 "it in hex as lspci prints it (pciutils and the import command read it)")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", o.quiet, "print only the verdict line instead of the whole report");
}

MachineDescription machine_from(const std::string& file) {
  return file.empty() ? default_machine() : load_description(file);
}

// Without the option `boots` keeps the value it came with, so the caller has to set the default
// itself, as add_run_command does with 1.
void add_boots_option(CLI::App& app, unsigned& boots) {
  app.add_option("--boots", boots,
                 "1: one boot from reset (the default); 2: two boots with a warm reset between them, the "
                 "second checked to converge")
      ->type_name("N")
      ->check(whole_number_check(1, 2, "1 or 2"));
}

int run_and_report(const std::string& file, const RunOutputs& o, std::ostream& out, std::ostream& err, unsigned boots) {
  const MachineDescription machine = machine_from(file);
  RunOptions options;
  // The trace and the configuration space are requested from the run only when an output wants
  // them. A new output that needs either must switch it on here, before run_machine.
  options.trace = !o.trace.empty();
  options.lspci = !o.lspci.empty();
  options.boots = boots;
  const RunResult result = run_machine(machine, options);
  // When some output goes to "-", both the report and the --quiet verdict are left out, so that
  // they do not mix with that output.
  if (!o.takes_stdout()) {
    if (o.quiet) {
      write_verdict(out, result, true);
    } else {
      write_text_report(out, result);
    }
  }
  bool written = write_to(o.json, out, err, [&](std::ostream& s) { write_json_report(s, result); });
  // `written` stands to the right of && so that this write still takes place after an earlier one
  // failed. With the operands swapped, one bad path would skip the outputs that follow it.
  written = write_to(o.dot, out, err, [&](std::ostream& s) { write_dot(s, result); }) && written;
  written = write_to(o.trace, out, err, [&](std::ostream& s) { write_traces(s, result); }) && written;
  // The configuration space as the last boot left it.
  const std::string& lspci = result.second_boot ? result.second_boot->lspci : result.lspci;
  written = write_to(o.lspci, out, err, [&](std::ostream& s) { s << lspci; }) && written;
  // A failed write outranks the checks: a run that is not clean also returns kExitBadInput when
  // one of its outputs could not be written.
  if (!written) return kExitBadInput;
  return result.clean() ? kExitClean : kExitCheckFailed;
}

Command add_run_command(CLI::App& tool) {
  auto file = std::make_shared<std::string>();
  auto outputs = std::make_shared<RunOutputs>();
  auto boots = std::make_shared<unsigned>(1);
  CLI::App* app = add_subcommand(tool, "run", "run a described machine and print the report", kRunExitStatuses);
  app->add_option("file", *file, "the machine description (TOML)")->required();
  add_run_outputs(*app, *outputs);
  add_boots_option(*app, *boots);
  return {app, [=](std::ostream& out, std::ostream& err) { return run_and_report(*file, *outputs, out, err, *boots); }};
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
            // Every description is loaded and run before anything is printed, so an exception from
            // a later file leaves no partial table behind.
            for (const std::string& f : *files) runs.push_back(run_machine(load_description(f)));
            if (*json != "-") write_cost_table(out, runs);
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

}  // namespace fabric_sim
