// The commands of fabric-sim, each declared on the tool's parser by its own
// file of the command layer (cli/*_command.cpp).
#pragma once

#include <CLI/CLI.hpp>

#include "fabric-sim/cli/command.h"

namespace fabric_sim {

Command add_run_command(CLI::App& tool);
Command add_check_command(CLI::App& tool);
Command add_campaign_command(CLI::App& tool);
Command add_merge_command(CLI::App& tool);
Command add_cost_command(CLI::App& tool);
Command add_example_command(CLI::App& tool);
// `emit-c FILE [-o OUT.c] [--prefix NAME] [--graph] [--event-names]`; --graph
// emits the one graph the generator computes for the board's fabric (fabric-sim graph).
Command add_emit_c_command(CLI::App& tool);
Command add_graph_command(CLI::App& tool);
Command add_census_command(CLI::App& tool);
// `import DUMP [-o BOARD.toml]`: a real machine's dump as a description (cli/import_command.cpp).
Command add_import_command(CLI::App& tool);
// `compare DUMP [BOARD]`: the module's run beside a real machine's register dump.
Command add_compare_command(CLI::App& tool);
Command add_properties_command(CLI::App& tool);

}  // namespace fabric_sim
