// `fabric-sim properties [FILE|DIR...] [--machines N] [--seed S] [--jobs N]
// [--keep DIR] [-q]`: the module's results held to the properties of
// generate/properties.h, on generated machines or on described ones.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fabric-sim/campaign/parallel.h"
#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/cli/numbers.h"
#include "fabric-sim/generate/properties.h"

namespace fabric_sim {

// The options fill one Request during parsing. The callback returned at the end reads it later,
// runs one of the two checks and prints the result in full or as a verdict.
Command add_properties_command(CLI::App& tool) {
  struct Request {
    std::vector<std::string> files;
    PropertiesOptions options;
    bool quiet = false;
  };
  // Shared because CLI11 holds references to its fields and the callback outlives this function's
  // frame.
  auto r = std::make_shared<Request>();
  CLI::App* app = add_subcommand(
      tool, "properties",
      "generate consistent machines (or take described ones), boot each twice across a warm reset and call it "
      "twice without one, and check the properties every result must have",
      "Exit status: 0 every property holds on every machine; 1 some machine breaks one (each is listed, and\n"
      "with --keep written minimised); 2 a bad description, bad arguments, or a folder that cannot be made.");
  app->add_option("files", r->files,
                  "described machines (TOML), or folders of them, instead of generated ones; no file: generate")
      ->type_name("FILE|DIR");
  // The check sees the raw text before CLI11 converts it, so "1e3" is refused with the allowed
  // range instead of being read as some other number.
  app->add_option("--machines", r->options.machines, "machines to generate (default 1000)")
      ->type_name("N")
      ->check(whole_number_check(0, SIZE_MAX, "0 or more"));
  app->add_option("--seed", r->options.seed, "the campaign's seed: machine I of seed S is always the same (default 1)")
      ->type_name("S")
      ->check(whole_number_check(0, UINT64_MAX, "0 to " + std::to_string(UINT64_MAX)));
  add_jobs_option(*app, r->options.jobs, "run");
  app->add_option("--keep", r->options.keep, "write each violation, minimised, as a description into DIR")
      ->type_name("DIR");
  app->add_flag("-q,--quiet", r->quiet, "print only the verdict line, and no progress");
  return {app, [=](std::ostream& out, std::ostream& err) {
            // The progress stream belongs to this one call, so it is set on a copy and the shared
            // request stays as it was parsed.
            PropertiesOptions options = r->options;
            if (!r->quiet && is_terminal_stderr(err)) options.progress = &err;
            // The file list alone decides: one named file or folder is enough to turn generation
            // off, even when --machines or --seed is given as well.
            const PropertiesResult result =
                r->files.empty() ? check_generated(options) : check_described(r->files, options);
            if (r->quiet) {
              write_properties_verdict(out, result);
            } else {
              write_properties(out, result);
            }
            // The status follows the result alone; --quiet changes what is printed, not what is
            // returned.
            return result.holds() ? kExitClean : kExitCheckFailed;
          }};
}

}  // namespace fabric_sim
