/*
 * Turns a register dump into a machine description and registers the subcommand that does it.
 * add_import_command binds the arguments to shared strings and returns a callback. That callback
 * runs import_command, which imports the dump, writes the TOML and then reports the summary and
 * the assumptions to `err`. Because the messages stay off `out`, a description sent to standard
 * output can be piped on unmixed.
 */
#include "fabric-sim/cli/import_command.h"

#include <memory>

#include "dump/config_dump.h"
#include "dump/imported_machine.h"
#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/command.h"
#include "fabric-sim/cli/commands.h"
#include "fabric-sim/realworld/import.h"

namespace fabric_sim {

int import_command(const std::string& dump_file, const std::string& output, std::ostream& out, std::ostream& err) {
  ImportedBoard board;
  try {
    // Reading and importing both finish before write_to is called, so a dump that is refused
    // produces no partial description.
    board = import_board(read_dump_file(dump_file), dump_file, machine_name_of(dump_file));
  } catch (const dump::DumpError& e) {
    err << "fabric-sim: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const dump::ImportError& e) {
    err << "fabric-sim: " << dump_file << ": " << e.what() << "\n";
    return kExitBadInput;
  }
  // An empty name becomes "-" so that write_to and the "written to" test below agree on one
  // spelling of standard output.
  const std::string to = output.empty() ? "-" : output;
  if (!write_to(to, out, err, [&](std::ostream& s) { s << board.toml; })) return kExitBadInput;
  err << "fabric-sim import: " << dump_file << ": " << board.description.summary;
  if (to != "-") err << "; written to " << to;
  err << "\n";
  if (board.assumed.empty()) {
    err << "Nothing assumed: the dump shows every value the description holds.\n";
    return kExitClean;
  }
  err << "Assumed (" << board.assumed.size() << "; each default is marked \"not in the dump\" at its line):\n";
  for (const std::string& line : board.assumed) err << "  - " << line << "\n";
  return kExitClean;
}

Command add_import_command(CLI::App& tool) {
  // CLI11 fills these strings through references during parsing, after this function has returned.
  // The callback shares ownership, which keeps them alive and lets it see the parsed values.
  auto dump_file = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  CLI::App* app = add_subcommand(
      tool, "import",
      "read a real machine's register dump (lspci -x/-xxx/-xxxx, or the kernel's pci=earlydump log) and write the "
      "machine description of its hardware as it was at reset",
      "Exit status: 0 the description was written (what it assumed goes to standard error); 2 a dump that\n"
      "cannot be read (a malformed or partial row, with its line), a machine of another processor family\n"
      "or without northbridge functions, bad arguments, or an output that cannot be written.");
  app->add_option("dump", *dump_file, "the dump (text as lspci or the kernel print it, quoted in mail or not)")
      ->required();
  app->add_option("-o,--output", *output, "write the description to BOARD.toml instead of standard output")
      ->type_name("BOARD.toml");
  return {app, [=](std::ostream& out, std::ostream& err) { return import_command(*dump_file, *output, out, err); }};
}

}  // namespace fabric_sim
