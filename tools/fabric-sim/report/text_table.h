// Aligned columns for terminal reports.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fabric_sim {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> headers) : headers_(std::move(headers)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  bool empty() const { return rows_.empty(); }
  // Columns two spaces apart; the last column is not padded.
  void print(std::ostream& out, const std::string& indent = "  ") const;

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

// Breaks text into lines of at most `width` columns, every line after the
// first starting with `indent`.
std::string wrap(const std::string& text, size_t width, const std::string& indent);

}  // namespace fabric_sim
