// A small streaming JSON writer: objects and arrays nest, commas and
// indentation come by themselves, strings are escaped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace fabric_sim {

// Writes straight to the stream and remembers only the open brackets, so nothing can be changed
// afterwards. The caller must match each begin with its end, and pass keys inside objects but null
// inside arrays.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  // The final newline comes with destruction, so the stream must outlive the writer.
  ~JsonWriter() { out_ << "\n"; }

  JsonWriter& begin_object(const char* key = nullptr) { return open(key, '{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array(const char* key = nullptr) { return open(key, '['); }
  JsonWriter& end_array() { return close(']'); }

  JsonWriter& value(const char* key, const std::string& v) { return raw(key, quoted(v)); }
  // Without this overload a string literal would pick bool, since a pointer converts to bool in
  // preference to std::string, and print true.
  JsonWriter& value(const char* key, const char* v) { return raw(key, quoted(v)); }
  JsonWriter& value(const char* key, bool v) { return raw(key, v ? "true" : "false"); }
  JsonWriter& value(const char* key, int64_t v) { return raw(key, std::to_string(v)); }
  JsonWriter& value(const char* key, uint64_t v) { return raw(key, std::to_string(v)); }
  // An int converts equally well to bool, int64_t and uint64_t; this overload keeps such calls
  // from being ambiguous.
  JsonWriter& value(const char* key, int v) { return value(key, static_cast<int64_t>(v)); }
  JsonWriter& value(const char* key, unsigned v) { return value(key, static_cast<uint64_t>(v)); }
  JsonWriter& null(const char* key) { return raw(key, "null"); }
  // Array elements.
  JsonWriter& item(const std::string& v) { return value(nullptr, v); }
  JsonWriter& item(unsigned v) { return value(nullptr, v); }

 private:
  JsonWriter& open(const char* key, char bracket) {
    start(key);
    out_ << bracket;
    first_.push_back(true);
    return *this;
  }
  JsonWriter& close(char bracket) {
    const bool empty = first_.back();
    // Popping before the newline puts the bracket at the outer indentation. An empty object or
    // array stays on one line, as {}.
    first_.pop_back();
    if (!empty) newline();
    out_ << bracket;
    return *this;
  }
  JsonWriter& raw(const char* key, const std::string& text) {
    start(key);
    out_ << text;
    return *this;
  }
  void start(const char* key) {
    if (!first_.empty()) {
      if (!first_.back()) out_ << ",";
      first_.back() = false;
      newline();
    }
    if (key) out_ << quoted(key) << ": ";
  }
  void newline() { out_ << "\n" << std::string(2 * first_.size(), ' '); }
  static std::string quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
      // Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact; the cast below stops a signed
      // char from taking them for control characters.
      if (c == '"' || c == '\\') {
        q += '\\';
        q += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        q += esc;
      } else {
        q += c;
      }
    }
    return q + "\"";
  }

  std::ostream& out_;
  // One entry per open bracket, true until its first element is written; the size is the nesting
  // depth.
  std::vector<bool> first_;
};

}  // namespace fabric_sim
