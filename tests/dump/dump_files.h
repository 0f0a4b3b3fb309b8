// The real machines' dumps kept beside the tests (tests/dump/data), as their
// owners posted them on a public mailing list.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace dump_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string real_dump(const std::string& name) { return read_file(std::string(FABRIC_DUMP_DATA) + "/" + name); }

}  // namespace dump_test
