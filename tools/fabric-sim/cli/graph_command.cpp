// `fabric-sim graph FILE [--only rows|c|json]`.
#include <memory>
#include <string>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/generate/graph.h"

namespace fabric_sim {

Command add_graph_command(CLI::App& tool) {
  auto file = std::make_shared<std::string>();
  auto only = std::make_shared<std::string>();
  CLI::App* app = add_subcommand(
      tool, "graph",
      "compute the topology graph of a board's coherent fabric: rows, C initialiser, JSON, route lengths",
      "Exit status: 0 the graph was printed; 2 a bad description, bad arguments, or coherent links that\n"
      "do not join every processor.");
  app->add_option("file", *file, "the machine description (TOML)")->required();
  app->add_option("--only", *only, "print only one form: rows, c or json (docs/schema/graph.schema.json)")
      ->check(CLI::IsMember({"rows", "c", "json"}))
      ->type_name("FORM");
  return {app, [=](std::ostream& out, std::ostream&) {
            const MachineDescription d = load_description(*file);
            write_graph(out, board_graph(d), d, *only);
            return kExitClean;
          }};
}

}  // namespace fabric_sim
