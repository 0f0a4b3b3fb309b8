// Reading configuration-space dumps line by line. Each line is first freed of
// what mail and logs put in front of it (quote marks, a kernel timestamp, a
// log prefix), then taken as a function's address, a row of bytes, or text
// that is neither (decoded lines, the mail around the dump), which is passed
// over. A line that starts as a row must be a whole one.
#include "dump/config_dump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

namespace dump {

// Reader keys its map of seen addresses on this order, so two addresses must compare equivalent
// exactly when operator== holds; a new field would have to go into both.
bool FunctionAddress::operator<(const FunctionAddress& o) const {
  if (domain != o.domain) return domain < o.domain;
  if (bus != o.bus) return bus < o.bus;
  if (device != o.device) return device < o.device;
  return function < o.function;
}

std::string to_string(const FunctionAddress& a) {
  // The longest possible result, with a domain and a three-digit function, takes 14 characters and
  // the terminator.
  char text[24];
  if (a.domain != 0) {
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%u", a.domain, a.bus, a.device, unsigned{a.function});
  } else {
    std::snprintf(text, sizeof text, "%02x:%02x.%u", a.bus, a.device, unsigned{a.function});
  }
  return text;
}

// A line of 0 stands for the text as a whole and leaves the number out: "source: problem" instead
// of "source:12: problem".
DumpError::DumpError(const std::string& source, int line, const std::string& problem)
    : std::runtime_error(source + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + problem),
      line_(line) {}

namespace {

constexpr size_t kRowBytes = 16;
constexpr size_t kLspciShortOffset = 2;  // "40:" below 0x100
constexpr size_t kLspciLongOffset = 3;   // "140:" in -xxxx output
constexpr size_t kKernelOffset = 8;      // "00000040:" in the boot log

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return c == ' ' || c == '\t'; }

// The caller must have checked the character with is_hex; anything else gives a meaningless
// number.
unsigned hex_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c))
             ? static_cast<unsigned>(c - '0')
             : static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// There is no overflow check. The longest run passed in is the eight-digit kernel offset, which
// just fits 32 bits.
unsigned hex_value(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 16 + hex_digit(c);
  return value;
}

// n hex digits at the start of the text.
bool hex_run(std::string_view text, size_t n) {
  if (text.size() < n) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), is_hex);
}

std::string_view trim_left(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

// Mail quotes ("> ", ">> ", "> > "), however deep.
std::string_view strip_quotes(std::string_view text) {
  std::string_view rest = text;
  for (;;) {
    std::string_view after_spaces = rest;
    while (!after_spaces.empty() && after_spaces.front() == ' ') after_spaces.remove_prefix(1);
    // The text is returned with its leading spaces when no further quote mark follows, because
    // row_start treats indented text differently. "> > 40: 00" loses both marks and becomes "40:
    // 00".
    if (after_spaces.empty() || after_spaces.front() != '>') return rest;
    after_spaces.remove_prefix(1);
    if (!after_spaces.empty() && after_spaces.front() == ' ') after_spaces.remove_prefix(1);
    rest = after_spaces;
  }
}

// A kernel log line's printk level ("<6>"), timestamp ("[    2.301234] ")
// and syslog prefix ("Jan  1 10:00:00 host kernel: ").
std::string_view strip_log_prefix(std::string_view text) {
  if (text.size() >= 3 && text[0] == '<' && std::isdigit(static_cast<unsigned char>(text[1])) && text[2] == '>') {
    text.remove_prefix(3);
  }
  // Blanks are skipped only to look for the bracket; a line without a timestamp keeps its
  // indentation.
  const std::string_view timestamped = trim_left(text);
  if (!timestamped.empty() && timestamped.front() == '[') {
    const size_t close = timestamped.find(']');
    // Without a closing bracket this is empty and the line is left alone. Only digits, dots and
    // blanks count as a time, so a decoded "[disabled]" is not cut off.
    const std::string_view inside = timestamped.substr(1, close == std::string_view::npos ? 0 : close - 1);
    const bool is_time =
        close != std::string_view::npos && !inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) {
          return is_space(c) || c == '.' || std::isdigit(static_cast<unsigned char>(c));
        });
    if (is_time) {
      text = timestamped.substr(close + 1);
      if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
  }
  const size_t kernel = text.find("kernel: ");
  // The prefix must begin within the first 64 characters, so a mention of the word far into a long
  // line does not cut away what precedes it.
  if (kernel != std::string_view::npos && kernel < 64) text.remove_prefix(kernel + 8);
  return text;
}

// "bb:dd.f" with bus and device in two hex digits each.
std::optional<FunctionAddress> bus_device_function(std::string_view text) {
  // The length test has to come first: the fixed positions up to 6 are read without further
  // checks.
  if (text.size() < 7 || !hex_run(text, 2) || text[2] != ':' || !hex_run(text.substr(3), 2) || text[5] != '.' ||
      text[6] < '0' || text[6] > '7') {
    return std::nullopt;
  }
  FunctionAddress a;
  a.bus = static_cast<uint8_t>(hex_value(text.substr(0, 2)));
  a.device = static_cast<uint8_t>(hex_value(text.substr(3, 2)));
  a.function = static_cast<uint8_t>(text[6] - '0');
  // Two hex digits can go up to 0xFF, but a device number has five bits: "00:1f.0" is an address,
  // "00:20.0" is not.
  if (a.device > 31) return std::nullopt;
  return a;
}

// lspci's first line of a function: "[dddd:]bb:dd.f" then a space or the end.
std::optional<FunctionAddress> lspci_address(std::string_view text) {
  uint16_t domain = 0;
  // In "0000:00:18.0" four hex digits and a colon give the domain. "00:18.0" fails at its third
  // character and keeps domain 0.
  if (hex_run(text, 4) && text.size() > 4 && text[4] == ':') {
    domain = static_cast<uint16_t>(hex_value(text.substr(0, 4)));
    text.remove_prefix(5);
  }
  std::optional<FunctionAddress> a = bus_device_function(text);
  if (!a || (text.size() > 7 && !is_space(text[7]))) return std::nullopt;
  a->domain = domain;
  return a;
}

// The boot log's first line of a function: "pci dddd:bb:dd.f: config space:".
std::optional<FunctionAddress> kernel_address(std::string_view text) {
  // The marker may stand anywhere in the line, so a prefix that was not stripped does no harm.
  const size_t at = text.find("pci ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + 4);
  if (!hex_run(rest, 4) || rest.size() < 5 || rest[4] != ':') return std::nullopt;
  const auto domain = static_cast<uint16_t>(hex_value(rest.substr(0, 4)));
  std::optional<FunctionAddress> a = bus_device_function(rest.substr(5));
  // Offset 12 is the five characters of "dddd:" plus the seven of "bb:dd.f". The test of a must
  // stay first: its success proves that the text is long enough for substr not to throw.
  if (!a || rest.substr(12).rfind(": config space:", 0) != 0) return std::nullopt;
  a->domain = domain;
  return a;
}

// The view points into the line being read, so a Row must be used up before that line's text goes
// away.
struct Row {
  unsigned offset = 0;
  std::string_view bytes;  // the text after the offset's colon
};

// A line that starts as a row: an offset of 2, 3 or 8 hex digits, a colon,
// then a byte or nothing. Whether the bytes are whole is checked apart.
std::optional<Row> row_start(std::string_view text) {
  const std::string_view trimmed = trim_left(text);
  for (size_t digits : {kKernelOffset, kLspciLongOffset, kLspciShortOffset}) {
    // Only the eight-digit form may be indented. The short forms must start in the first column,
    // which keeps indented decoded text from being taken for a row.
    const std::string_view candidate = digits == kKernelOffset ? trimmed : text;
    if (!hex_run(candidate, digits) || candidate.size() <= digits || candidate[digits] != ':') continue;
    const std::string_view after = candidate.substr(digits + 1);
    // This keeps an address apart from a row: in "00:18.0" the colon is followed by a digit, not a
    // blank.
    if (!after.empty() && !is_space(after.front())) continue;
    const std::string_view first = trim_left(after);
    // Text after an offset-like word ("add: the patch") is no row.
    if (!first.empty() && !hex_run(first, 2)) continue;
    return Row{hex_value(candidate.substr(0, digits)), after};
  }
  return std::nullopt;
}

// Collects functions as lines arrive in text order; a row belongs to the function opened last. The
// first error throws and ends the reading. finish comes once, after the last line, because it
// moves the result out.
class Reader {
 public:
  Reader(std::string source) : source_(std::move(source)) {}

  void line(std::string_view raw) {
    // Every line counts, including those passed over, so messages give the position in the
    // original text, starting at 1.
    ++line_;
    // With CRLF endings, an address that ends its line would otherwise be followed by a character
    // that is neither blank nor end, and lspci_address would reject it.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view text = strip_log_prefix(strip_quotes(raw));
    if (std::optional<FunctionAddress> a = kernel_address(text)) return open(*a);
    if (std::optional<FunctionAddress> a = lspci_address(text)) return open(*a);
    if (std::optional<Row> row = row_start(text)) return take_row(*row);
  }

  ParsedDump finish() {
    if (dump_.functions.empty()) {
      throw DumpError(source_, 0, "no device function in it: expected lspci -x output or a pci=earlydump boot log");
    }
    std::vector<ConfigSpace> kept;
    for (ConfigSpace& f : dump_.functions) {
      // The note is made before the length test, so a function that is dropped still leaves a
      // trace in the notes.
      note_length(f);
      if (f.length > 0) kept.push_back(f);
    }
    if (kept.empty()) {
      throw DumpError(source_, 0,
                      "no configuration space in it: the functions are named but no bytes are shown (lspci needs -x)");
    }
    dump_.functions = std::move(kept);
    return std::move(dump_);
  }

 private:
  [[noreturn]] void fail(const std::string& problem) const { throw DumpError(source_, line_, problem); }

  void open(const FunctionAddress& a) {
    // emplace leaves an existing entry untouched, so on a repeat the stored number is still the
    // line of the first naming. A repeat is refused even if the first naming had no rows.
    const auto [seen, fresh] = lines_.emplace(a, line_);
    if (!fresh) fail(to_string(a) + " is named again (first at line " + std::to_string(seen->second) + ")");
    dump_.functions.emplace_back();
    dump_.functions.back().address = a;
    dump_.functions.back().line = line_;
  }

  void take_row(const Row& row) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%02X", row.offset);
    if (dump_.functions.empty()) fail(std::string("a row of bytes (") + offset + ") before any device function");
    ConfigSpace& f = dump_.functions.back();
    const std::string where = std::string("row ") + offset + " of " + to_string(f.address);
    // These checks leave one acceptable offset, the current length. With 0x20 bytes read, row 0x10
    // is a repeat, row 0x30 leaves a gap and row 0x20 is taken. The bytes of a function thus stay
    // contiguous from 0.
    if (row.offset % kRowBytes != 0) fail(where + ": a row starts at a multiple of 0x10");
    if (row.offset >= kConfigSpaceBytes) fail(where + ": configuration space ends at 0xFFF");
    if (row.offset < f.length) fail(where + " is given again");
    if (row.offset > f.length) {
      char missing[16];
      std::snprintf(missing, sizeof missing, "0x%02zX", f.length);
      fail(where + " follows a gap: the row at " + missing + " is missing");
    }
    std::istringstream tokens{std::string(row.bytes)};
    std::string token;
    size_t count = 0;
    while (tokens >> token) {
      if (token.size() != 2 || !is_hex(token[0]) || !is_hex(token[1])) {
        fail(where + ": '" + token + "' is not a byte in two hex digits");
      }
      // This must precede the store: in the last row, 0xFF0, a seventeenth byte would land at
      // index 4096, just past the array.
      if (count == kRowBytes) fail(where + " holds more than 16 bytes");
      f.bytes[row.offset + count++] = static_cast<uint8_t>(hex_value(token));
    }
    if (count != kRowBytes) fail(where + " holds " + std::to_string(count) + " bytes; a row holds 16 (is it cut?)");
    // The length grows only once the whole row has been accepted, so it never covers bytes that
    // were not given.
    f.length += kRowBytes;
  }

  // Lengths of exactly 256 and 4096 are complete views and give no note. A length of 64 is
  // reported with registers missing from 0x40 on, one of 512 with registers missing from 0x200 on.
  void note_length(const ConfigSpace& f) {
    const std::string name = to_string(f.address) + " (line " + std::to_string(f.line) + ")";
    char first_missing[16];
    std::snprintf(first_missing, sizeof first_missing, "0x%02zX", f.length);
    if (f.length == 0) {
      dump_.notes.push_back(name + ": no bytes shown; left out");
    } else if (f.length < kStandardBytes) {
      dump_.notes.push_back(name + ": only " + std::to_string(f.length) +
                            " bytes are in the dump (as lspci shows a user who is not root); registers from " +
                            first_missing + " on are not");
    } else if (f.length < kConfigSpaceBytes && f.length != kStandardBytes) {
      dump_.notes.push_back(name + ": " + std::to_string(f.length) + " bytes are in the dump; registers from " +
                            first_missing + " on are not");
    }
  }

  std::string source_;
  int line_ = 0;
  ParsedDump dump_;
  std::map<FunctionAddress, int> lines_;
};

}  // namespace

ParsedDump parse_dump(const std::string& text, const std::string& source) {
  Reader reader(source);
  size_t start = 0;
  // The comparison includes the end of the text, so a final newline yields one more empty line,
  // which is passed over. Empty text also passes one empty line, and finish then throws.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    reader.line(std::string_view(text).substr(start, end - start));
    // For the last line this goes one past the size, which ends the loop.
    start = end + 1;
  }
  return reader.finish();
}

}  // namespace dump
