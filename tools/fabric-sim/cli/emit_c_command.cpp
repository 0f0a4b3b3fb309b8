/*
 * Turns a machine description into C source. The command line fills an EmitCRequest, and
 * emit_c_command checks the prefix, loads the machine, asks the graph source for topologies if
 * --graph was given, and writes the text. The source is passed in as a function, so the request
 * can be carried out with any generator, or with none as long as --graph is absent.
 */
#include "fabric-sim/cli/emit_c_command.h"

#include <memory>
#include <regex>
#include <stdexcept>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/generate/graph.h"

namespace fabric_sim {
namespace {

// regex_match must cover the whole string: "board_1" passes, while "board-1", "1board" and an
// empty prefix fail.
bool is_c_identifier(const std::string& s) { return std::regex_match(s, std::regex("[A-Za-z_][A-Za-z0-9_]*")); }

}  // namespace

int emit_c_command(const EmitCRequest& request, const TopologyListSource& graph_source, std::ostream& out,
                   std::ostream& err) {
  // The prefix becomes part of names in the C text, so a bad one is refused before the description
  // is read.
  if (!is_c_identifier(request.options.prefix)) {
    err << "fabric-sim: emit-c --prefix " << request.options.prefix << ": not a C identifier\n";
    return kExitBadInput;
  }
  const MachineDescription machine = load_description(request.file);
  // The request is const, so the generated topologies go into a copy of its options.
  EmitOptions options = request.options;
  if (request.graph) {
    if (!graph_source) {
      err << "fabric-sim: emit-c --graph: no topology graph generator to take the graph from\n";
      return kExitBadInput;
    }
    try {
      options.topologies = graph_source(machine);
    } catch (const DescriptionError&) {
      // Passed on unchanged so that run_cli reports a fault of the description as such; the
      // handler below would blame --tolerate for it.
      throw;
    } catch (const std::runtime_error& e) {  // --tolerate in a build without nauty
      err << "fabric-sim: emit-c --graph --tolerate " << request.tolerate << ": " << e.what() << "\n";
      return kExitBadInput;
    }
  }
  // The whole text is built before the output is opened, so an exception from emit_c leaves an
  // existing file intact.
  const std::string text = emit_c(machine, options);
  // Without -o the path is empty, which write_to takes as nothing to write. It has to become "-"
  // for the text to reach standard output.
  const std::string output = request.output.empty() ? "-" : request.output;
  return write_to(output, out, err, [&](std::ostream& s) { s << text; }) ? kExitClean : kExitBadInput;
}

Command add_emit_c_command(CLI::App& tool) {
  auto r = std::make_shared<EmitCRequest>();
  CLI::App* app =
      add_subcommand(tool, "emit-c", "write the board's platform code (PlatformConfig and callbacks) as C for firmware",
                     "Exit status: 0 the C file was written; 2 a bad description, bad arguments or an output that\n"
                     "cannot be written.");
  app->add_option("file", r->file, "the machine description (TOML)")->required();
  app->add_option("-o,--output", r->output, "write the C file to OUT.c instead of standard output")->type_name("OUT.c");
  app->add_option("--prefix", r->options.prefix, "names the tables, the callbacks and NAME_platform_config")
      ->type_name("NAME")
      ->default_val("board");
  CLI::Option* graph =
      app->add_flag("--graph", r->graph, "emit the topology graph generated for the board's fabric as the host's list");
  // needs(graph) makes the parser refuse --tolerate without --graph, where the number would have
  // no effect.
  app->add_option("--tolerate", r->tolerate,
                  "with --graph: the list that survives the loss of up to K coherent links (0 to 2; default 0)")
      ->check(CLI::Range(0, 2))
      ->needs(graph)
      ->type_name("K");
  app->add_flag("--event-names", r->options.event_names,
                "on_event passes the event's catalogue names (fabric/event_names.h) to the firmware");
  // The lambda holds the request and reads tolerate when it is called, after the parse. Capturing
  // the number here would fix it at its initial 0.
  const TopologyListSource generated = [r](const MachineDescription& d) {
    return generate_topology_list(d, r->tolerate);
  };
  return {app, [=](std::ostream& out, std::ostream& err) { return emit_c_command(*r, generated, out, err); }};
}

}  // namespace fabric_sim
