// The input guards: what never reaches the TOML parser.
#include <cctype>
#include <cstring>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

namespace {

bool is_bare_key_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; }

// Where the scan of a description stands: the parser's own states that
// matter to the guards (strings and comments may hold any character).
class TomlScan {
 public:
  TomlScan(const std::string& text, const std::string& file) : text_(text), file_(file) {}

  // Refuses, before the parser sees them, the inputs the TOML library
  // mishandles: a character outside ASCII where a key or value is expected
  // (the library reaches an unreachable branch), a table header whose key
  // starts with a character that can start no key, and a '}' inside an
  // array (assertions, assumed true when they are off). All are invalid
  // TOML; the refusal says so as the parser would have.
  void check() {
    while (at_ < text_.size()) step();
  }

 private:
  char peek(size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  bool starts(const char* quote) const { return text_.compare(at_, 3, quote) == 0; }

  [[noreturn]] void refuse(const std::string& problem) const {
    throw DescriptionError(file_, line_, "", "not valid TOML: " + problem);
  }

  void step() {
    char c = peek();
    if (static_cast<unsigned char>(c) >= 0x80) refuse("a character outside ASCII outside a string or comment");
    // A bare value (a number, a date, true) runs to the next terminator:
    // the library reads a quote or a bracket inside one as part of it.
    if (bare_ && c == ' ') check_space_after_bare_value();
    bare_ = bare_ && !is_value_terminator(c);
    if (bare_) return void(++at_);
    if (c == '#') return skip_comment();
    if ((c == '"' || c == '\'') && starts_string()) return skip_string(c);
    if (c == '\n') return end_line();
    if (c == ' ' || c == '\t' || c == '\r') return void(++at_);
    step_token(c);
  }

  void end_line() {
    ++line_;
    line_start_ = true;
    if (open_.empty()) key_ = true;
    ++at_;
  }

  // A character of a key, of a value or of the brackets and signs between them.
  void step_token(char c) {
    if (line_start_ && open_.empty() && c == '[') {
      check_table_header();
      key_ = true;
    } else if (c == '[') {
      key_ = false;
    }
    line_start_ = false;
    if (!key_ && std::strchr("[]{},=", c) == nullptr) {
      bare_ = true;
      return void(++at_);
    }
    if (c == '=') key_ = false;
    if (c == '{') key_ = true;
    if (c == ',') key_ = !open_.empty() && open_.back() == '{';
    if (c == '[' || c == '{') open_.push_back(c);
    if (c == ']' || c == '}') close_bracket(c);
    ++at_;
  }

  static bool is_value_terminator(char c) { return c != '\0' && std::strchr(" \t\r\n,]}#", c) != nullptr; }

  // The library reads a quote as a string's start only where a key or a
  // value starts; inside a bare value (223d"..., 1."...) it goes on reading
  // the value, so what follows there is no string.
  bool starts_string() const {
    const char before = at_ == 0 ? '\n' : text_[at_ - 1];
    if (before == '.') return key_;
    return before != '\0' && std::strchr(" \t\r\n=[{,", before) != nullptr;
  }

  // A value may hold a space only between the date and the time of a
  // date-time, and a time has more than one digit. The library, reading a
  // bare value, a space and a digit, scans on past a terminator when one
  // follows the digit (an assertion).
  void check_space_after_bare_value() const {
    if (at_ + 2 >= text_.size() || std::isdigit(static_cast<unsigned char>(text_[at_ + 1])) == 0) return;
    if (is_value_terminator(text_[at_ + 2])) refuse("a value cut by a space before a single digit");
  }

  // A '}' closes an inline table only: met inside an array, where the library
  // takes it for the start of a value, it is refused here.
  void close_bracket(char c) {
    if (open_.empty()) return;  // the parser reports the stray bracket
    if (c == '}' && open_.back() == '[') refuse("a '}' inside an array, where no inline table is open");
    open_.pop_back();
  }

  void skip_comment() {
    while (at_ < text_.size() && text_[at_] != '\n') ++at_;
  }

  void skip_string(char quote) {
    const bool multiline = starts(quote == '"' ? "\"\"\"" : "'''");
    const size_t open = multiline ? 3 : 1;
    line_start_ = false;
    for (at_ += open; at_ < text_.size(); ++at_) {
      char c = text_[at_];
      if (c == '\n') {
        if (!multiline) return;  // the parser reports the open string
        ++line_;
      }
      if (c == '\\' && quote == '"') {
        skip_escape(multiline);
        continue;
      }
      if (c == quote && (!multiline || starts(quote == '"' ? "\"\"\"" : "'''"))) {
        at_ += open;
        return;
      }
    }
  }

  // Leaves `at_` on the escape's last character. The library asks whether a
  // character after a backslash, or the first after a line-ending
  // backslash's whitespace, is whitespace: for some outside ASCII it
  // reaches an unreachable branch. No escape names such a character.
  void skip_escape(bool multiline) {
    ++at_;
    if (!multiline && peek() == '\n') return void(--at_);  // the string ends unclosed there
    if (multiline) {
      while (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n') {
        if (peek() == '\n') ++line_;
        ++at_;
      }
    }
    if (static_cast<unsigned char>(peek()) >= 0x80) refuse("a backslash before a character outside ASCII");
    if (multiline && at_ > 0 && std::strchr(" \t\r\n", text_[at_ - 1]) != nullptr) --at_;
  }

  void check_table_header() {
    size_t key = at_ + 1;
    if (key < text_.size() && text_[key] == '[') ++key;
    while (key < text_.size() && (text_[key] == ' ' || text_[key] == '\t')) ++key;
    char first = key < text_.size() ? text_[key] : '\0';
    if (!is_bare_key_character(first) && first != '"' && first != '\'') {
      refuse(std::string("a table header must start with a key, found '") + first + "'");
    }
  }

  const std::string& text_;
  const std::string& file_;
  size_t at_ = 0;
  int line_ = 1;
  bool line_start_ = true;
  std::string open_;   // the brackets and braces open in a value, innermost last
  bool key_ = true;    // a key is expected or being read, not a value
  bool bare_ = false;  // inside a bare value
};

}  // namespace

void check_description_size(uintmax_t bytes, const std::string& file) {
  if (bytes > kMaxDescriptionBytes) {
    throw DescriptionError(
        file, 0, "",
        "is larger than " + std::to_string(kMaxDescriptionBytes >> 20) + " MiB, the most a description may be");
  }
}

void check_toml_input(const std::string& text, const std::string& file) { TomlScan(text, file).check(); }

}  // namespace fabric_sim
