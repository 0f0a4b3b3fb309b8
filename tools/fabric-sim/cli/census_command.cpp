// `fabric-sim census [--nodes A-B] [--family 10h|0Fh] [--tolerate [K]] [--jobs N] [--json FILE]`.
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "fabric-sim/campaign/parallel.h"
#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/cli/numbers.h"
#include "fabric-sim/generate/census.h"

namespace fabric_sim {
namespace {

// The match is exact and case-sensitive, so "10H" is refused like any other text. census_command
// catches the exception and turns it into a message and exit status 2.
sim::Family family_from(const std::string& text) {
  if (text == "10h") return sim::Family::k10h;
  if (text == "0Fh") return sim::Family::k0Fh;
  throw std::invalid_argument("--family " + text + ": allowed 10h or 0Fh");
}

// "A-B", or "A" for A-A: processor counts 1 to 8.
void parse_nodes(const std::string& text, CensusOptions& o) {
  // Text with a dash has to come out of number_pair. Text without one is read below as a single
  // count, so "4" becomes the pair 4 and 4.
  std::optional<std::pair<uint64_t, uint64_t>> range = number_pair(text, '-', 1, 8);
  if (text.find('-') == std::string::npos) {
    if (const auto count = whole_number(text, 1, 8)) range = std::make_pair(*count, *count);
  }
  // The order of the two numbers is tested here: "5-3" is refused although both lie within 1 to 8.
  // Text that gave no pair at all ends in the same message.
  if (!range || range->first > range->second) {
    throw std::invalid_argument("--nodes " + text + ": allowed A-B (or A), whole numbers with 1 <= A <= B <= 8");
  }
  // The options are written after every test has passed, so a refused text leaves them as they
  // were. The bounds of 1 to 8 make the narrowing to int lossless.
  o.min_nodes = static_cast<int>(range->first);
  o.max_nodes = static_cast<int>(range->second);
}

// Bad arguments, a runtime_error from the census and an output that cannot be written all return
// 2; status 1 is kept for a census that ran and is not clean.
int census_command(const std::string& nodes, const std::string& family, std::optional<int> tolerate, unsigned jobs,
                   const std::string& json, std::ostream& out, std::ostream& err) {
  CensusOptions options;
  options.tolerate = tolerate;
  try {
    // Without --nodes the text is empty and the range that CensusOptions starts with stands.
    if (!nodes.empty()) parse_nodes(nodes, options);
    options.family = family_from(family);
  } catch (const std::invalid_argument& e) {
    err << "fabric-sim census: " << e.what() << "\n";
    return kExitBadInput;
  }
  options.jobs = jobs;
  CensusResult census;
  try {
    // The third argument is a stream or null: err is handed over when is_terminal_stderr accepts
    // it, so redirected output gets a null pointer instead.
    census = run_census(options, is_terminal_stderr(err) ? &err : nullptr);
  } catch (const std::runtime_error& e) {  // no geng, or --tolerate without nauty
    err << "fabric-sim census: " << e.what() << "\n";
    return kExitBadInput;
  }
  // With --json - the table is left out, so that standard output holds JSON and nothing else. With
  // a file name the table comes first and is printed even if the file then fails.
  if (json != "-") write_census(out, census);
  // Without --json the path is empty and write_to succeeds without calling the writer. A failed
  // write returns 2 before the verdict is looked at, so it hides a census that is not clean.
  if (!write_to(json, out, err, [&](std::ostream& s) { write_census_json(s, census); })) return kExitBadInput;
  return census.clean() ? kExitClean : kExitCheckFailed;
}

}  // namespace

Command add_census_command(CLI::App& tool) {
  struct Request {
    std::string nodes, family = "10h", json;
    std::optional<int> tolerate;
    unsigned jobs = 0;
  };
  // CLI11 stores references to these fields and fills them during the parse, after this function
  // has returned. The copy of the pointer in the returned closure keeps them alive, so the Command
  // must be kept until the parse and the run are over.
  auto r = std::make_shared<Request>();
  CLI::App* app = add_subcommand(
      tool, "census",
      "run every connected shape of fabric with the catalogue and with its generated graph (with --tolerate, "
      "after every loss its list tolerates too); tabulate",
      "Exit status: 0 every shape the family allows boots clean with its generated graph, free of cyclic\n"
      "channel dependencies (with --tolerate: and comes up whole after every loss of up to K links); 1 some\n"
      "shape does not; 2 bad arguments, no geng (Debian nauty), --tolerate in a build without nauty's\n"
      "library, or an output that cannot be written.");
  app->add_option("--nodes", r->nodes, "processor counts A-B (default 1-8)")->type_name("A-B");
  app->add_option("--family", r->family, "processor family (default 10h)")->type_name("10h|0Fh");
  // Three cases arise: without the option the optional stays empty, --tolerate alone takes the
  // default string and gives 1, and --tolerate 2 gives 2. A value of 3 fails the range check
  // during the parse.
  app->add_option("--tolerate", r->tolerate,
                  "also run each shape's board with the list that tolerates K lost links, once per loss of up to K "
                  "links (K 1 or 2; 1 when given without K)")
      ->expected(0, 1)
      ->default_str("1")
      ->check(CLI::Range(1, 2))
      ->type_name("[K]");
  add_jobs_option(*app, r->jobs, "run the shapes");
  app->add_option("--json", r->json,
                  "write the census as JSON to FILE (docs/schema/census.schema.json); \"-\" "
                  "replaces the table")
      ->type_name("FILE");
  return {app, [=](std::ostream& out, std::ostream& err) {
            return census_command(r->nodes, r->family, r->tolerate, r->jobs, r->json, out, err);
          }};
}

}  // namespace fabric_sim
