/*
 * Takes one command line from its arguments to an exit status. The options of the plain run and
 * all commands are declared on one CLI11 parser, then the first word is compared with the command
 * names, so that a typing mistake gets a helpful message before CLI11 sees the line. After the
 * parse, the command that was named runs through its Command closure, or the built-in machine runs
 * if there was none. Output files are checked before either starts, and exceptions that escape a
 * run are turned into a status here.
 */
#include "fabric-sim/cli/cli.h"

#include <algorithm>
#include <optional>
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

// This list is plain text and does not follow the declared commands: a command added to the vector
// in run_cli needs its line here too.
const char* const kFooter = R"(
Commands:
  fabric-sim                      run the built-in four-socket machine and print the report
  fabric-sim run board.toml       run a described machine (--boots 2: boot, warm reset, boot again)
  fabric-sim check board.toml     read and validate the description: every error, then warnings
  fabric-sim campaign board.toml  run once per fault (--faults 2: and pair of faults), tabulate the outcomes
  fabric-sim merge s*.json        join the JSON of a campaign's shards into the whole campaign
  fabric-sim cost a.toml b.toml   run each machine; a Markdown table of its accesses and platform calls
  fabric-sim example              print the built-in machine's description, to start from
  fabric-sim graph board.toml     the topology graph computed for the board's coherent fabric
  fabric-sim census               every connected shape of 1 to 8 processors, with catalogue and generated graph
  fabric-sim properties           generated machines held to the properties of every result (two boots, two calls)
  fabric-sim emit-c board.toml -o board.c   the board's platform code as C for firmware
  fabric-sim compare dump.lspci   a real machine's register dump beside what the module programs
  fabric-sim import dump.lspci -o board.toml   a real machine's register dump as a description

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

// The edits (insert, delete, change, swap two neighbours) between two words: "rnu" is one from "run".
size_t edit_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits that turn the first i letters of a into the first j letters of
  // b. Row and column 0 stand for an empty prefix, which costs one edit per letter of the other.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbours swapped count as one edit. For "rnu" and "run" at i = 3, j = 3 the last two
      // letters are crossed, so the cost is d[1][1] + 1 = 1, where two replacements would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The first word of the line that is no option nor an option's value: where a command goes.
std::optional<std::string> first_word(const CLI::App& tool, int argc, const char* const* argv) {
  // This runs before the parse, so it has to work out by itself which words are values of options.
  // It starts at 1 to pass over the program's name.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After "--" CLI11 takes the words as positionals, so no command is looked for there.
    if (arg == "--") return std::nullopt;
    if (arg.empty() || arg[0] != '-') return arg;
    // An option written with "=" carries its value in the same word, so nothing after it is
    // skipped. An option the tool does not know gives null and skips nothing either; the parse
    // reports it later.
    const CLI::Option* option = arg.find('=') == std::string::npos ? tool.get_option_no_throw(arg) : nullptr;
    // An option that needs a value takes the next word with it, so that a file name after it is
    // not mistaken for a command. A flag expects no value, and the word after it is looked at.
    if (option && option->get_items_expected_min() > 0) ++i;  // its value
  }
  return std::nullopt;
}

// What to say when the line does not start with a command: a file given
// first, or a command mistyped. Empty when the word is a command.
std::string command_hint(const CLI::App& tool, const std::string& word) {
  std::vector<std::string> names;
  // With a filter, get_subcommands goes through all declared commands; without one it would return
  // those already parsed, and nothing has been parsed yet.
  for (const CLI::App* command : tool.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(command->get_name());
  }
  if (std::find(names.begin(), names.end(), word) != names.end()) return "";
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  // A dot or a slash marks a file, as in "board.toml", and the answer then shows the run command
  // with that file. The exact match above comes first, so a command's own name cannot end up here.
  const bool looks_like_a_file = word.find('.') != std::string::npos || word.find('/') != std::string::npos;
  if (looks_like_a_file) {
    return "a command comes first: " + list + " (fabric-sim run " + word + "; fabric-sim --help tells them)";
  }
  const std::string* closest = nullptr;
  size_t best = 3;  // at most two edits away, and fewer than the word's letters
  for (const std::string& name : names) {
    const size_t d = edit_distance(word, name);
    // The second test keeps short words from matching by being rewritten whole: "rx" is two edits
    // from "run", but it has two letters, so nothing is suggested. As best must fall strictly, the
    // first declared of two equally close names wins.
    if (d < best && d < word.size()) {
      best = d;
      closest = &name;
    }
  }
  if (closest) return word + ": no such command; did you mean " + *closest + "?";
  return word + ": no such command; the commands are " + list;
}

}  // namespace

// The order matters: the commands must be declared before the hint can list them, and the parse
// must be over before a Command is asked whether it was named. The parser and the outputs live
// here, so the references and pointers to them hold until the run ends.
int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App tool(kDescription, "fabric-sim");
  tool.footer(kFooter);
  tool.set_version_flag("--version", std::string("fabric-sim ") + FABRIC_SIM_VERSION, "print the version and exit");
  // The options of the run with no command; a command takes only its own, after its name.
  RunOutputs outputs;
  add_run_outputs(tool, outputs);
  // The braces evaluate their elements from left to right, so this is also the order in which
  // hints list the commands.
  const std::vector<Command> commands = {
      add_run_command(tool),    add_check_command(tool),   add_campaign_command(tool), add_merge_command(tool),
      add_cost_command(tool),   add_example_command(tool), add_emit_c_command(tool),   add_graph_command(tool),
      add_census_command(tool), add_import_command(tool),  add_compare_command(tool),  add_properties_command(tool)};
  // No command is allowed, which is the run of the built-in machine; two on one line are not.
  tool.require_subcommand(0, 1);

  if (const std::optional<std::string> word = first_word(tool, argc, argv)) {
    const std::string hint = command_hint(tool, *word);
    if (!hint.empty()) {
      err << "fabric-sim: " << hint << "\n";
      return kExitBadInput;
    }
  }
  try {
    tool.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as exceptions as well, with exit code 0, and exit prints
    // their text to out. Its other codes, one for each kind of mistake, all become 2.
    const int status = tool.exit(e, out, err);
    return status == 0 ? kExitClean : kExitBadInput;
  }

  try {
    for (const Command& c : commands) {
      // A CLI11 parser converts to true once its command appeared on the line, so this passes over
      // the commands that were not named.
      if (!*c.parser) continue;
      // An output option placed before the command's name belongs to the plain run. It is refused,
      // because the command would not see it and the file would silently not be written.
      if (outputs.any()) {
        err << "fabric-sim: " << c.parser->get_name() << " takes its options after its name, and only its own; see "
            << "fabric-sim " << c.parser->get_name() << " --help\n";
        return kExitBadInput;
      }
      if (!outputs_writable(*c.parser, err)) return kExitBadInput;
      return c.run(out, err);
    }
    if (!outputs_writable(tool, err)) return kExitBadInput;
    return run_and_report("", outputs, out, err);
  } catch (const DescriptionError& e) {
    // Handlers are tried in order, so this one has to stand before the one for std::exception. A
    // bad description gives 2, whereas any other exception during the run gives 1.
    err << "fabric-sim: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const std::exception& e) {
    err << "fabric-sim: the run stopped: " << e.what() << "\n";
    return kExitCheckFailed;
  }
}

}  // namespace fabric_sim
