/*
 * Wording for the reader's messages: the line a node starts on, the kind of value it is, and a
 * word list run together as one text.
 */
#include "fabric-sim/description/toml_table.h"

namespace fabric_sim {
namespace reader {

int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

std::string type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    default:
      // What is left for a parsed value is a date, a time or the two together, so one phrase
      // covers them.
      return "a date or time";
  }
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

}  // namespace reader
}  // namespace fabric_sim
