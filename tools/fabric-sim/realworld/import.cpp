/*
 * Turns a register dump into a machine description by decoding it, writing it as TOML and parsing
 * that TOML again. The parsed description therefore comes from the text, not straight from the
 * decoded machine. File reading and naming stand apart, so the import itself works on strings
 * alone.
 */
#include "fabric-sim/realworld/import.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "dump/config_dump.h"
#include "dump/decode.h"
#include "dump/description_writer.h"

namespace fabric_sim {

ImportedBoard import_board(const std::string& dump_text, const std::string& source, const std::string& name) {
  ImportedBoard board;
  board.machine = dump::import_dump(dump_text, source);
  dump::WriterOptions options;
  options.name = name;
  options.source = source;
  const dump::WrittenDescription written = dump::write_description(board.machine, options);
  board.toml = written.toml;
  board.assumed = written.assumed;
  try {
    board.description = parse_description(board.toml, name + ".toml");
  } catch (const DescriptionError& e) {
    throw std::logic_error(std::string("the description written from the dump does not read back: ") + e.what());
  }
  return board;
}

std::string read_dump_file(const std::string& path) {
  std::error_code error;
  // Opening a directory can succeed on Linux and then yield no bytes, which would pass for an
  // empty dump. With the error code, a failed lookup doesn't throw but falls through to the open
  // below.
  if (std::filesystem::is_directory(path, error)) throw dump::DumpError(path, 0, "is a directory, not a dump");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw dump::DumpError(path, 0, "cannot be read");
  std::string text;
  char chunk[64 * 1024];
  // Exactly 64 MiB still gets another read, which tells end of file from excess; text overshoots
  // by at most one 64 KiB chunk.
  while (in && text.size() <= kMaxDumpBytes) {
    in.read(chunk, sizeof chunk);
    // The last, short read sets the fail bit, yet its bytes count.
    text.append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (text.size() > kMaxDumpBytes) {
    throw dump::DumpError(path, 0,
                          "is larger than " + std::to_string(kMaxDumpBytes >> 20) +
                              " MiB, more than any machine's configuration space; refused unread");
  }
  return text;
}

std::string machine_name_of(const std::string& path) {
  const std::string stem = std::filesystem::path(path).stem().string();
  // A path ending in a slash has an empty stem.
  return stem.empty() ? "imported" : stem;
}

}  // namespace fabric_sim
