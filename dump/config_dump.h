// Configuration-space dumps as engineers post them: `lspci -x`, `-xxx` and
// `-xxxx` output (with or without the decoded lines of -v, -vv, -vvv between
// the rows, with or without the domain), the kernel's `pci=earlydump` boot log
// (with or without its timestamps), and either of these quoted in mail. The
// reader takes every form it can read unambiguously and refuses the rest with
// the line and the reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dump {

// A device function's address, as lspci prints it: [domain:]bus:device.function.
struct FunctionAddress {
  uint16_t domain = 0;
  uint8_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;
  bool operator==(const FunctionAddress& o) const {
    return domain == o.domain && bus == o.bus && device == o.device && function == o.function;
  }
  bool operator<(const FunctionAddress& o) const;
};

// "00:18.0", or "0001:00:18.0" outside domain 0.
std::string to_string(const FunctionAddress& address);

constexpr size_t kConfigSpaceBytes = 4096;  // a function's whole space, with the extended registers
constexpr size_t kHeaderBytes = 64;         // what a user who is not root is shown
constexpr size_t kStandardBytes = 256;      // the space before the extended registers

// One function's configuration space, as far as the dump shows it: bytes
// 0 to length - 1 are known, the rest are not.
struct ConfigSpace {
  FunctionAddress address;
  size_t length = 0;
  int line = 0;  // the line of the dump that names the function
  std::array<uint8_t, kConfigSpaceBytes> bytes{};
};

struct ParsedDump {
  std::vector<ConfigSpace> functions;  // in the dump's order
  // What the reader noticed without refusing: functions shown only in part.
  std::vector<std::string> notes;
};

// A dump that cannot be read: names the source and line, says what is wrong.
class DumpError : public std::runtime_error {
 public:
  DumpError(const std::string& source, int line, const std::string& problem);
  int line() const { return line_; }

 private:
  int line_;
};

// Reads any of the forms above from the text; `source` names it in messages.
// Throws DumpError for a malformed or partial row, a row outside any
// function, rows out of order, a function named twice, and a text with no
// function at all.
ParsedDump parse_dump(const std::string& text, const std::string& source);

}  // namespace dump
