#include "fabric-sim/description/value_forms.h"

#include <limits>

#include "fabric-sim/description/names.h"

namespace fabric_sim {
namespace reader {

namespace {

// The code of a listed frequency, the whole 64-bit value checked: cut to 32
// bits first, 4294967496 would read as 200.
std::optional<uint8_t> listed_frequency_code(int64_t mhz) {
  if (mhz < 0 || mhz > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  return frequency_code_of_mhz(static_cast<unsigned>(mhz));
}

// The complaint about a frequency that is not one of the listed ones.
std::string no_link_frequency(int64_t mhz) {
  return std::to_string(mhz) +
         " MHz is no link frequency; allowed 200, 300, 400, 500, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200, "
         "2400, 2600";
}

}  // namespace

// A frequency set: a mask (bit n for code n) or a list of frequencies in MHz.
std::optional<uint16_t> frequency_set(const Table& t, const std::string& key) {
  const toml::node* node = t.node(key);
  if (!node) return std::nullopt;
  if (const toml::array* list = node->as_array()) {
    uint16_t mask = 0;
    for (size_t i = 0; i < list->size(); ++i) {
      const toml::node& item = *list->get(i);
      const auto* mhz = item.as_integer();
      if (!mhz) t.fail_item(key, i, item, "expected a frequency in MHz, found " + type_name(item));
      auto code = listed_frequency_code(mhz->get());
      if (!code) {
        t.fail_item(key, i, item, no_link_frequency(mhz->get()));
      }
      mask = static_cast<uint16_t>(mask | (1u << *code));
    }
    return mask;
  }
  return static_cast<uint16_t>(*t.integer(key, 0, 0xFFFF, "a mask 0x0000 to 0xFFFF or a list of MHz"));
}

std::optional<uint8_t> width(const Table& t, const std::string& key) {
  auto bits = t.integer(key, 0, 255);
  if (!bits) return std::nullopt;
  if (!width_code_of_bits(static_cast<unsigned>(*bits))) {
    t.fail(key, std::to_string(*bits) + " bits is no link width; allowed 2, 4, 8 or 16");
  }
  return static_cast<uint8_t>(*bits);
}

std::optional<uint8_t> width_code(const Table& t, const std::string& key) {
  auto bits = width(t, key);
  if (!bits) return std::nullopt;
  return width_code_of_bits(*bits);
}

std::optional<uint8_t> frequency(const Table& t, const std::string& key) {
  auto mhz = t.integer(key, 0, 100000);
  if (!mhz) return std::nullopt;
  auto code = frequency_code_of_mhz(static_cast<unsigned>(*mhz));
  if (!code) {
    t.fail(key, no_link_frequency(*mhz));
  }
  return code;
}

// A frequency given in MHz, or as a raw code when the key ends in _code.
std::optional<uint8_t> frequency_choice(const Table& t, const std::string& mhz_key, const std::string& code_key) {
  if (t.has(mhz_key) && t.has(code_key)) t.fail(code_key, "give either '" + mhz_key + "' or '" + code_key + "'");
  if (auto code = t.integer(code_key, 0, 15)) return static_cast<uint8_t>(*code);
  return frequency(t, mhz_key);
}

// A frequency limit: every code up to max_frequency (MHz), or an explicit
// set. A frequency in MHz is accepted by the rule of a set's list: it is one
// of the link frequencies.
std::optional<uint16_t> frequency_limit(const Table& t) {
  if (t.has("max_frequency") && t.has("frequencies"))
    t.fail("frequencies", "give either 'max_frequency' or 'frequencies'");
  if (auto mhz = t.integer("max_frequency", 0, 100000)) {
    if (!frequency_code_of_mhz(static_cast<unsigned>(*mhz))) {
      t.fail("max_frequency", no_link_frequency(*mhz));
    }
    return frequencies_up_to(static_cast<unsigned>(*mhz));
  }
  return frequency_set(t, "frequencies");
}

uint8_t node_number(const Table& t, const std::string& key) {
  return static_cast<uint8_t>(t.required_integer(key, 0, 7));
}

NodeLink node_link(const Table& t, const std::string& node_key, const std::string& link_key) {
  return NodeLink{node_number(t, node_key), static_cast<uint8_t>(t.required_integer(link_key, 0, 7))};
}

std::optional<NodeLink> optional_far(const Table& t) {
  if (!t.has("far_node") && !t.has("far_link")) return std::nullopt;
  return node_link(t, "far_node", "far_link");
}

}  // namespace reader
}  // namespace fabric_sim
