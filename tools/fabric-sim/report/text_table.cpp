/*
 * Lays out plain text for terminal reports. Printing a table takes two passes, one to find each
 * column's width over the headers and rows and one to write the padded lines, while wrap refills
 * words greedily. Widths are counted in bytes.
 */
#include "fabric-sim/report/text_table.h"

#include <algorithm>
#include <sstream>

namespace fabric_sim {

void TextTable::print(std::ostream& out, const std::string& indent) const {
  std::vector<size_t> widths(headers_.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  };
  measure(headers_);
  for (const auto& row : rows_) measure(row);
  auto line = [&](const std::vector<std::string>& row) {
    std::string text = indent;
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      // Other cells are filled to the column width plus two: 3 bytes in a column 5 wide get 4
      // spaces.
      const bool last = i + 1 == row.size() || i + 1 == widths.size();
      text += last ? row[i] : row[i] + std::string(widths[i] - row[i].size() + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\n";
  };
  line(headers_);
  for (const auto& row : rows_) line(row);
}

std::string wrap(const std::string& text, size_t width, const std::string& indent) {
  std::istringstream words(text);
  std::string word, out, line;
  while (words >> word) {
    // The indent uses up room on later lines; std::min keeps the unsigned subtraction from going
    // below zero.
    const size_t limit = out.empty() ? width : width - std::min(width, indent.size());
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      if (!out.empty()) out += "\n" + indent;
      out += line;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += (out.empty() ? "" : "\n" + indent) + line;
  return out;
}

}  // namespace fabric_sim
