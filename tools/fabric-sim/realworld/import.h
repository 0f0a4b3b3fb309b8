// A real machine brought into the tool: its register dump read, decoded and
// written as the machine description the other commands take, which the
// tool's own reader then reads back, so that what `import` writes is always
// a board `run`, `check` and `compare` accept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dump/imported_machine.h"
#include "fabric-sim/description/description.h"

namespace fabric_sim {

// The most a dump may hold: a whole machine's `lspci -xxxx` is a few MiB.
constexpr size_t kMaxDumpBytes = size_t{64} << 20;

struct ImportedBoard {
  dump::ImportedMachine machine;  // as decoded from the dump
  std::string toml;               // the description written from it
  // Each default taken (by key, with what it was taken for), then what the
  // reading noticed or had to decide.
  std::vector<std::string> assumed;
  MachineDescription description;  // the TOML as the tool reads it
};

// Reads the dump's text (`source` names it in messages and in the
// description's first lines; `name` becomes [machine] name). Throws
// dump::DumpError for a text that is no dump (with its line),
// dump::ImportError for a machine that is not of these families, and
// std::logic_error when the reader refuses what was written, which would be
// a fault of the writer.
ImportedBoard import_board(const std::string& dump_text, const std::string& source, const std::string& name);

// The file's text, at most kMaxDumpBytes; throws dump::DumpError when it
// cannot be read or is larger.
std::string read_dump_file(const std::string& path);

// "four-socket-0fh" for "dumps/four-socket-0fh.lspci".
std::string machine_name_of(const std::string& path);

}  // namespace fabric_sim
