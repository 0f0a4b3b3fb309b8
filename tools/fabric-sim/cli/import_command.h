// `fabric-sim import DUMP [-o BOARD.toml]`: a real machine's register dump
// as the machine description the other commands take.
#pragma once

#include <ostream>
#include <string>

namespace fabric_sim {

// Writes the description to `output` ("" or "-": `out`) and what it assumed
// to `err`; returns the exit status.
int import_command(const std::string& dump_file, const std::string& output, std::ostream& out, std::ostream& err);

}  // namespace fabric_sim
