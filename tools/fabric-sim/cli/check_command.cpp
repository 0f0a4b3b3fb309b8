// `fabric-sim check FILE [--strict]`.
#include <memory>
#include <string>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/run/check.h"

namespace fabric_sim {

Command add_check_command(CLI::App& tool) {
  // Both values are shared because the parser writes to them after this function returns, and the
  // closure reads them later still.
  auto file = std::make_shared<std::string>();
  auto strict = std::make_shared<bool>(false);
  CLI::App* app =
      add_subcommand(tool, "check", "read and validate a description: every error, then the usual mistakes as warnings",
                     "Exit status: 0 a valid description (warnings too, unless --strict); 1 warnings with --strict;\n"
                     "2 errors in the description, or bad arguments.");
  app->add_option("file", *file, "the machine description (TOML)")->required();
  app->add_flag("--strict", *strict, "exit 1 when there are warnings");
  return {app, [=](std::ostream& out, std::ostream& err) {
            const CheckOutcome found = check_description(*file, out, err);
            // Errors are tested first, so they give 2 with or without --strict. One error and
            // three warnings give 2; three warnings alone give 1 with --strict and 0 without.
            if (found.errors > 0) return kExitBadInput;
            return *strict && found.warnings > 0 ? kExitCheckFailed : kExitClean;
          }};
}

}  // namespace fabric_sim
