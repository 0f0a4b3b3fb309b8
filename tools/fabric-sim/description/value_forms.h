// The value forms several sections share: frequency sets and limits, link
// widths, frequencies in MHz or as codes, node and link numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fabric-sim/description/description.h"
#include "fabric-sim/description/toml_table.h"

namespace fabric_sim {
namespace reader {

// A frequency set: a mask (bit n for code n) or a list of frequencies in MHz.
std::optional<uint16_t> frequency_set(const Table& t, const std::string& key);
// A width in bits (2, 4, 8 or 16), and the same as its width code.
std::optional<uint8_t> width(const Table& t, const std::string& key);
std::optional<uint8_t> width_code(const Table& t, const std::string& key);
// A single frequency in MHz, as its code.
std::optional<uint8_t> frequency(const Table& t, const std::string& key);
// A frequency given in MHz, or as a raw code when the key ends in _code.
std::optional<uint8_t> frequency_choice(const Table& t, const std::string& mhz_key, const std::string& code_key);
// A frequency limit: every code up to max_frequency (MHz), or an explicit set.
std::optional<uint16_t> frequency_limit(const Table& t);

uint8_t node_number(const Table& t, const std::string& key);
NodeLink node_link(const Table& t, const std::string& node_key = "node", const std::string& link_key = "link");
// The far end of a policy's link (far_node, far_link), when it names one.
std::optional<NodeLink> optional_far(const Table& t);

}  // namespace reader
}  // namespace fabric_sim
