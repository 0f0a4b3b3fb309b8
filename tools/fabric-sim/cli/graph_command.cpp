// `fabric-sim graph FILE [--tolerate K] [--only rows|c|json]`.
#include <memory>
#include <stdexcept>
#include <string>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/generate/graph.h"

namespace fabric_sim {

Command add_graph_command(CLI::App& tool) {
  struct Request {
    std::string file, only;
    int tolerate = 0;
  };
  // The request has to outlive this function, as the parser writes to it later and the closure
  // reads it after that. The closure's copy of the pointer sees to it.
  auto r = std::make_shared<Request>();
  CLI::App* app = add_subcommand(
      tool, "graph",
      "compute the topology graph of a board's coherent fabric (with --tolerate K, the list that survives the loss "
      "of up to K coherent links): rows, C initialiser, JSON, route lengths, the cost of each K",
      "Exit status: 0 the graph was printed; 2 a bad description, bad arguments, coherent links that\n"
      "do not join every processor, or --tolerate 1 or 2 in a build that cannot tell fabric shapes apart.");
  app->add_option("file", r->file, "the machine description (TOML)")->required();
  app->add_option("--tolerate", r->tolerate,
                  "lost coherent links the list survives: 0 the board's own graph (default), 1 or 2 a graph more "
                  "for each shape such losses leave")
      ->check(CLI::Range(0, 2))
      ->type_name("K");
  // Any other word is refused during the parse. Without the option the string stays empty and is
  // passed to write_graph as it is.
  app->add_option("--only", r->only, "print only one form: rows, c or json (docs/schema/graph.schema.json)")
      ->check(CLI::IsMember({"rows", "c", "json"}))
      ->type_name("FORM");
  return {app, [=](std::ostream& out, std::ostream& err) {
            // Loaded outside the try block, so its exceptions go straight to run_cli. The
            // description is kept because write_graph needs it along with the graph.
            const MachineDescription d = load_description(r->file);
            BoardGraph board;
            try {
              board = board_graph(d, r->tolerate);
            } catch (const DescriptionError&) {
              // A fault in the description goes on to run_cli. Without this handler standing
              // first, it could be caught below and reported as a fault of --tolerate.
              throw;
            } catch (const std::runtime_error& e) {  // no nauty in this build
              err << "fabric-sim graph: --tolerate " << r->tolerate << ": " << e.what() << "\n";
              return kExitBadInput;
            }
            // Reached once the graph is complete, so a failure in board_graph leaves standard
            // output empty. The command has no check that could fail, hence no status 1 of its
            // own.
            write_graph(out, board, d, r->only);
            return kExitClean;
          }};
}

}  // namespace fabric_sim
