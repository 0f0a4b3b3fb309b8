#include "fabric-sim/cli/cli.h"

#include <string>
#include <vector>

#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/cli/run_command.h"
#include "fabric-sim/description/description.h"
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
  fabric-sim compare dump.lspci   a real machine's register dump beside what the module programs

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

}  // namespace

int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App tool(kDescription, "fabric-sim");
  tool.footer(kFooter);
  tool.set_version_flag("--version", std::string("fabric-sim ") + FABRIC_SIM_VERSION, "print the version and exit");
  // The options of the run with no command; a command takes only its own, after its name.
  RunOutputs outputs;
  add_run_outputs(tool, outputs);
  const std::vector<Command> commands = {add_run_command(tool),    add_check_command(tool), add_campaign_command(tool),
                                         add_merge_command(tool),  add_cost_command(tool),  add_example_command(tool),
                                         add_emit_c_command(tool), add_graph_command(tool), add_census_command(tool),
                                         add_compare_command(tool)};
  tool.require_subcommand(0, 1);

  try {
    tool.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = tool.exit(e, out, err);
    return status == 0 ? kExitClean : kExitBadInput;
  }

  try {
    for (const Command& c : commands) {
      if (!*c.parser) continue;
      if (outputs.any()) {
        err << "fabric-sim: " << c.parser->get_name() << " takes its options after its name, and only its own; see "
            << "fabric-sim " << c.parser->get_name() << " --help\n";
        return kExitBadInput;
      }
      return c.run(out, err);
    }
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
