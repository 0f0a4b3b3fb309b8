// One table of a description as the reader walks it: its key path, the keys
// it allows, and accessors that check each value's type and range. Every
// refusal is a DescriptionError naming the file, the line and the key.
#pragma once

#include <toml++/toml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fabric-sim/description/description.h"

namespace fabric_sim {
namespace reader {

int line_of(const toml::node& node);
// "a table", "an integer", ...: what a message says was found.
std::string type_name(const toml::node& node);
std::string joined(const std::vector<std::string>& words);

// Stops at the first error, or, for a check, collects errors up to a limit,
// so that one reading reports them all.
class Errors {
 public:
  explicit Errors(size_t limit) : limit_(limit) {}
  // Reads one thing (a key, an entry, a section); true when it read without
  // an error. When collecting, an error is kept and the reading goes on.
  template <typename Read>
  bool attempt(Read&& read) {
    if (limit_ == 0) {
      read();
      return true;
    }
    try {
      read();
      return true;
    } catch (const DescriptionError& e) {
      report(e);
      return false;
    }
  }
  // An error found outside an attempt: thrown when stopping at the first.
  void report(const DescriptionError& e) {
    if (limit_ == 0) throw e;
    found_.push_back(e);
    if (found_.size() >= limit_) throw TooManyErrors{};
  }
  const std::vector<DescriptionError>& found() const { return found_; }
  struct TooManyErrors {};

 private:
  size_t limit_;  // 0: stop at the first error
  std::vector<DescriptionError> found_;
};

// One table of the description with its key path. Each key not in the
// allowed list is an error of its own; every accessor checks type and range
// and throws, so that a reader takes each key in an attempt of its own.
class Table {
 public:
  Table(const toml::table& table, std::string path, std::string file, std::vector<std::string> allowed, Errors& errors)
      : table_(table), path_(std::move(path)), file_(std::move(file)), allowed_(std::move(allowed)), errors_(&errors) {
    for (auto&& [key, value] : table_) {
      (void)value;
      const std::string name(key.str());
      if (std::find(allowed_.begin(), allowed_.end(), name) == allowed_.end()) {
        errors_->report(DescriptionError(file_, static_cast<int>(key.source().begin.line), key_path(name),
                                         "unknown key; allowed here: " + joined(allowed_)));
      }
    }
  }

  // Reads one key (or a few that make one value) on its own: see Errors::attempt.
  template <typename Read>
  bool attempt(Read&& read) const {
    return errors_->attempt(std::forward<Read>(read));
  }

  const std::string& file() const { return file_; }
  const std::string& path() const { return path_; }
  int line() const { return line_of(table_); }
  bool has(const std::string& key) const { return table_.contains(key); }
  std::string key_path(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

  [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
    const toml::node* node = table_.get(key);
    throw DescriptionError(file_, node ? line_of(*node) : line(), key_path(key), problem);
  }
  [[noreturn]] void fail_here(const std::string& problem) const {
    throw DescriptionError(file_, line(), path_, problem);
  }

  std::optional<int64_t> integer(const std::string& key, int64_t lo, int64_t hi,
                                 const std::string& allowed = "") const {
    const toml::node* node = table_.get(key);
    if (!node) return std::nullopt;
    const auto* value = node->as_integer();
    if (!value) fail(key, "expected an integer, found " + type_name(*node));
    return checked(key, value->get(), lo, hi, allowed);
  }
  int64_t integer(const std::string& key, int64_t lo, int64_t hi, int64_t fallback,
                  const std::string& allowed = "") const {
    return integer(key, lo, hi, allowed).value_or(fallback);
  }
  int64_t required_integer(const std::string& key, int64_t lo, int64_t hi, const std::string& allowed = "") const {
    if (!has(key)) fail_here("the key '" + key + "' is required here");
    return *integer(key, lo, hi, allowed);
  }
  int64_t checked(const std::string& key, int64_t v, int64_t lo, int64_t hi, const std::string& allowed) const {
    if (v < lo || v > hi) {
      fail(key, std::to_string(v) + " is out of range; allowed " +
                    (allowed.empty() ? std::to_string(lo) + " to " + std::to_string(hi) : allowed));
    }
    return v;
  }

  std::optional<uint8_t> byte(const std::string& key, int64_t lo = 0, int64_t hi = 255) const {
    auto v = integer(key, lo, hi);
    if (!v) return std::nullopt;
    return static_cast<uint8_t>(*v);
  }

  bool boolean(const std::string& key, bool fallback) const {
    const toml::node* node = table_.get(key);
    if (!node) return fallback;
    const auto* value = node->as_boolean();
    if (!value) fail(key, "expected true or false, found " + type_name(*node));
    return value->get();
  }

  std::optional<std::string> string(const std::string& key) const {
    const toml::node* node = table_.get(key);
    if (!node) return std::nullopt;
    const auto* value = node->as_string();
    if (!value) fail(key, "expected a string, found " + type_name(*node));
    return value->get();
  }

  const toml::node* node(const std::string& key) const { return table_.get(key); }

  const toml::array* array(const std::string& key) const {
    const toml::node* node = table_.get(key);
    if (!node) return nullptr;
    const toml::array* value = node->as_array();
    if (!value) fail(key, "expected an array, found " + type_name(*node));
    return value;
  }

  std::optional<Table> table(const std::string& key, std::vector<std::string> allowed) const {
    const toml::node* node = table_.get(key);
    if (!node) return std::nullopt;
    const toml::table* value = node->as_table();
    if (!value) fail(key, "expected a table, found " + type_name(*node));
    return Table(*value, key_path(key), file_, std::move(allowed), *errors_);
  }

  // An array of tables ([[key]] sections), each with its index in the path.
  // What is not a table is an error of its own, and left out.
  std::vector<Table> tables(const std::string& key, const std::vector<std::string>& allowed) const {
    std::vector<Table> out;
    const toml::node* node = table_.get(key);
    if (!node) return out;
    const toml::array* items = node->as_array();
    if (!items) {
      errors_->report(DescriptionError(file_, line_of(*node), key_path(key),
                                       "expected [[" + key_path(key) + "]] sections, found " + type_name(*node)));
      return out;
    }
    for (size_t i = 0; i < items->size(); ++i) {
      const toml::node& item = *items->get(i);
      const std::string path = key_path(key) + "[" + std::to_string(i) + "]";
      if (const toml::table* t = item.as_table()) {
        out.emplace_back(*t, path, file_, allowed, *errors_);
      } else {
        errors_->report(DescriptionError(file_, line_of(item), path, "expected a table, found " + type_name(item)));
      }
    }
    return out;
  }

  // An element of an array, for messages about it.
  // Item `index` of the array `key`, a table, read with its own allowed keys.
  Table item_table(const std::string& key, size_t index, const toml::table& item,
                   std::vector<std::string> allowed) const {
    return Table(item, key_path(key) + "[" + std::to_string(index) + "]", file_, std::move(allowed), *errors_);
  }

  [[noreturn]] void fail_item(const std::string& key, size_t index, const toml::node& item,
                              const std::string& problem) const {
    throw DescriptionError(file_, line_of(item), key_path(key) + "[" + std::to_string(index) + "]", problem);
  }

 private:
  const toml::table& table_;
  std::string path_;
  std::string file_;
  std::vector<std::string> allowed_;
  Errors* errors_;
};

}  // namespace reader
}  // namespace fabric_sim
