// `fabric-sim compare DUMP [BOARD] [--json FILE] [--emit-policy FILE] [--lspci FILE]`.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "dump/config_dump.h"
#include "dump/imported_machine.h"
#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/compare/compare.h"

namespace fabric_sim {
namespace {

struct CompareOptions {
  std::string dump;
  std::string board;
  std::string json;
  std::string policy;
  std::string lspci;
};

// Stores the file's contents in *text, which is left untouched on failure. Binary mode keeps the
// bytes as they are in the file.
bool read_dump(const std::string& path, std::string* text, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  // For an empty file this insertion sets the fail bit on contents and not on in, so an empty dump
  // passes the test below and goes on as empty text.
  if (in) contents << in.rdbuf();
  if (!in) {
    err << "fabric-sim: " << path << ": cannot be read\n";
    return false;
  }
  *text = contents.str();
  return true;
}

// Reads the dump, then the optional board, and compares them before any output is opened. A dump
// that cannot be used therefore leaves existing output files as they were.
int compare(const CompareOptions& o, std::ostream& out, std::ostream& err) {
  std::string text;
  if (!read_dump(o.dump, &text, err)) return kExitBadInput;
  std::unique_ptr<MachineDescription> board;
  // This stands outside the try block, so what load_description throws goes up to run_cli. Without
  // a board the pointer stays null, and compare_machine gets the dump alone.
  if (!o.board.empty()) board = std::make_unique<MachineDescription>(load_description(o.board));
  CompareResult result;
  try {
    result = compare_machine(text, o.dump, board.get());
  } catch (const dump::DumpError& e) {
    err << "fabric-sim: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const dump::ImportError& e) {
    // The dump's name is put in front here, while a DumpError is printed with its own text alone.
    err << "fabric-sim: " << o.dump << ": " << e.what() << "\n";
    return kExitBadInput;
  }
  // One output on standard output is enough to drop the text report, which would otherwise be
  // mixed into the JSON, the policy or the register dump.
  const bool to_stdout = o.json == "-" || o.policy == "-" || o.lspci == "-";
  if (!to_stdout) write_compare_text(out, result);
  bool written = write_to(o.json, out, err, [&](std::ostream& s) { write_compare_json(s, result); });
  // write_to stands to the left of && so that it is called even after an earlier failure. With the
  // operands swapped, a failed JSON file would keep the policy and the register dump from being
  // written.
  written = write_to(o.policy, out, err, [&](std::ostream& s) { s << result.policy; }) && written;
  written = write_to(o.lspci, out, err, [&](std::ostream& s) { s << result.run_lspci; }) && written;
  // A failed output returns 2 even when the comparison also holds something unexplained, which by
  // itself gives 1.
  if (!written) return kExitBadInput;
  return result.unexplained() ? kExitCheckFailed : kExitClean;
}

}  // namespace

Command add_compare_command(CLI::App& tool) {
  // The parser fills these fields after this function returns; the closure's copy of the pointer
  // keeps them alive until the comparison has run.
  auto o = std::make_shared<CompareOptions>();
  CLI::App* app = add_subcommand(
      tool, "compare",
      "run the module on a real machine's board and compare, field by field, what the machine's firmware left "
      "(its register dump) with what the module programs",
      "Exit status: 0 nothing unexplained (every difference equivalent, a platform policy, or outside the\n"
      "module); 1 something is unexplained; 2 a dump or description that cannot be read, a dump of no\n"
      "family 0Fh or 10h machine, bad arguments or an output that cannot be written.");
  app->add_option("dump", o->dump, "the machine's dump: lspci -x/-xxx/-xxxx output or the kernel's pci=earlydump log")
      ->required();
  // CLI11 fills positionals in the order they were declared, so the dump has to be declared before
  // the board. This one is not required, and its string stays empty when it is left out.
  app->add_option("board", o->board, "the machine description to run (default: the board imported from the dump)");
  app->add_option("--json", o->json, "write the comparison as JSON to FILE (docs/schema/compare.schema.json)")
      ->type_name("FILE");
  app->add_option("--emit-policy", o->policy,
                  "write the [platform] block under which the module programs what the firmware did to FILE")
      ->type_name("FILE");
  app->add_option("--lspci", o->lspci,
                  "write the run's result to FILE as a register dump in lspci's text form, all of every function")
      ->type_name("FILE");
  return {app, [=](std::ostream& out, std::ostream& err) { return compare(*o, out, err); }};
}

}  // namespace fabric_sim
