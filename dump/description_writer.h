// A machine read from a dump, written as the machine description the tool
// reads (docs/machine-format.md): processors in node order, coherent links,
// IO chains, each value as the dump shows it. A value the dump does not show
// is written with the format's default and says so at its line:
// "# not in the dump: default".
#pragma once

#include <string>
#include <vector>

#include "dump/imported_machine.h"

namespace dump {

struct WriterOptions {
  std::string name;    // [machine] name
  std::string source;  // what the description was read from, for its first lines
  // Write the keys of dump/FORMAT-ADDITIONS.md (links not connected at reset,
  // links without a capability block, HyperTransport blocks before the
  // slave/primary one, the buses behind a device). Off, each is written as
  // a comment, so that a reader that does not know them yet takes the file.
  bool format_additions = true;
};

struct WrittenDescription {
  std::string toml;
  // What was assumed, for the command to print: each default taken (by key,
  // with the processors or devices it was taken for), then what the reading
  // noticed or decided.
  std::vector<std::string> assumed;
};

WrittenDescription write_description(const ImportedMachine& machine, const WriterOptions& options);

// Frequency codes of a mask as MHz, "200, 400, 600, 800, 1000 MHz"; bit 15,
// which no frequency has, is named as such.
std::string frequency_list(uint16_t mask);

}  // namespace dump
