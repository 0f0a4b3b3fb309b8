// A machine description written back as TOML, in the format the reader
// takes (docs/machine-format.md): reading the text gives the same machine.
// Keys at their default are left out; identification words, masks and bus
// numbers are written in hex, and comments name each processor, link and
// device by position as the reports do.
#pragma once

#include <ostream>
#include <string>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

// `header` comes first, each of its lines as a comment. Throws
// std::invalid_argument for a value no description can give (a width code
// that names no width, a HyperTransport block type without a name): a
// machine read from a description has none.
void write_description(std::ostream& out, const MachineDescription& machine, const std::string& header = "");
// The same, as a string.
std::string description_toml(const MachineDescription& machine, const std::string& header = "");

// A string as a TOML basic string, quotes included.
std::string toml_string(const std::string& text);

}  // namespace fabric_sim
