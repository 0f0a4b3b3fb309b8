/*
 * Collects the platform settings that differences call for and renders them as configuration text.
 * A recording method stores its values under the node, link or chain depth they apply to and
 * returns a small PolicyRef key instead of text. line() later looks that key up in the same
 * containers, and text() walks them to write the whole block. Since a later call can lower a limit
 * or replace a list, rendering belongs after all recording.
 */
#include "fabric-sim/compare/policy_book.h"

#include <algorithm>

#include "fabric-sim/description/names.h"
#include "fabric-sim/generate/graph.h"

namespace fabric_sim {
namespace {

// An unset limit takes the value as it is; a set one can only go down. With 16, then 8, then 16
// the limit ends at 8, so the order of the differences does not matter.
void lower(std::optional<unsigned>& limit, unsigned value) { limit = limit ? std::min(*limit, value) : value; }

std::string node_link_keys(uint8_t node, uint8_t link) {
  return "node = " + std::to_string(node) + ", link = " + std::to_string(link);
}

// "key = value" lines of a section, or its keys inline.
class Keys {
 public:
  void add(const std::string& key, const std::string& value) { keys_.emplace_back(key, value); }
  // A limit that was not set adds no key, so a link limited only in frequency is written without
  // width keys.
  void add(const std::string& key, const std::optional<unsigned>& value) {
    if (value) add(key, std::to_string(*value));
  }
  std::string inline_text() const {
    std::string text;
    for (const auto& [key, value] : keys_) text += (text.empty() ? "" : ", ") + key + " = " + value;
    return text;
  }
  std::string section(const std::string& name) const {
    std::string text = "\n  [[platform." + name + "]]\n";
    for (const auto& [key, value] : keys_) text += "  " + key + " = " + value + "\n";
    return text;
  }

 private:
  // A vector and not a map, so that keys come out in the order they were added.
  std::vector<std::pair<std::string, std::string>> keys_;
};

// Writes one pair per renumbered device: {1, 2} gives [[0, 1], [0, 2]]. A device left at 0 needs
// no pair, so {1, 0} gives [[0, 1]].
std::string assign_text(const std::vector<uint8_t>& unit_ids) {
  std::string text;
  for (uint8_t id : unit_ids) {
    // Each device answers at unit ID 0 until it is numbered, the nearest first.
    if (id != 0) text += (text.empty() ? "" : ", ") + std::string("[0, ") + std::to_string(id) + "]";
  }
  return "[" + text + "]";
}

template <typename T>
std::string list_text(const std::vector<T>& values, int digits) {
  std::string text;
  for (T v : values) text += (text.empty() ? "" : ", ") + hex(v, digits);
  return "[" + text + "]";
}

// Unlike assign_text, keeps a unit ID of 0: that device still has its place in the chain's order.
std::string order_text(const std::vector<uint8_t>& unit_ids) {
  std::string text;
  for (uint8_t id : unit_ids) text += (text.empty() ? "" : ", ") + hex(id, 2);
  return "[" + text + "]";
}

// The nodes that tune their own buffers: a node number, or a table with the
// values the platform writes.
std::string node_list(const std::map<uint8_t, CustomBufferValues>& nodes) {
  std::string text;
  for (const auto& [node, values] : nodes) {
    std::string item = std::to_string(node);
    // Without values the node stays a bare number; with either list it becomes a table holding
    // only the lists that are not empty. One output can mix both forms.
    if (!values.allocation.empty() || !values.tuning.empty()) {
      item = "{ node = " + item;
      if (!values.allocation.empty()) item += ", allocation = " + list_text(values.allocation, 2);
      if (!values.tuning.empty()) item += ", tuning = " + list_text(values.tuning, 8);
      item += " }";
    }
    text += (text.empty() ? "" : ", ") + item;
  }
  return "[" + text + "]";
}

// A template because CpuLimit is private to PolicyBook: the type is deduced from the argument and
// never has to be named here.
template <typename Limit>
Keys cpu_keys(const std::pair<uint8_t, uint8_t>& at, const Limit& l) {
  Keys k;
  k.add("node", std::to_string(at.first));
  k.add("link", std::to_string(at.second));
  k.add("width_out", l.width_out);
  k.add("width_in", l.width_in);
  k.add("max_frequency", l.max_mhz);
  return k;
}

template <typename Limit>
Keys io_keys(const std::tuple<uint8_t, uint8_t, uint8_t>& at, const Limit& l) {
  Keys k;
  k.add("node", std::to_string(std::get<0>(at)));
  k.add("link", std::to_string(std::get<1>(at)));
  k.add("depth", std::to_string(std::get<2>(at)));
  k.add("width_down", l.width_down);
  k.add("width_up", l.width_up);
  k.add("max_frequency", l.max_mhz);
  return k;
}

using Kind = PolicyRef::Kind;

// Fields a kind does not use stay 0, so two refs to the same policy compare equal.
PolicyRef ref(Kind kind, uint8_t node = 0, uint8_t link = 0, uint8_t depth = 0) {
  PolicyRef r;
  r.kind = kind;
  r.node = node;
  r.link = link;
  r.depth = depth;
  return r;
}

}  // namespace

// The first limit for a link creates its entry, and the three cpu methods share it. Their refs are
// therefore equal, and line() shows widths and frequency together whichever method made the ref.
PolicyRef PolicyBook::cpu_width_out(uint8_t node, uint8_t link, unsigned bits) {
  lower(cpu_[{node, link}].width_out, bits);
  return ref(Kind::kCpuLimit, node, link);
}
PolicyRef PolicyBook::cpu_width_in(uint8_t node, uint8_t link, unsigned bits) {
  lower(cpu_[{node, link}].width_in, bits);
  return ref(Kind::kCpuLimit, node, link);
}
PolicyRef PolicyBook::cpu_max_frequency(uint8_t node, uint8_t link, unsigned mhz) {
  lower(cpu_[{node, link}].max_mhz, mhz);
  return ref(Kind::kCpuLimit, node, link);
}
// Depth is part of the key, so limits at different depths of one chain stay separate sections.
PolicyRef PolicyBook::io_width_down(uint8_t node, uint8_t link, uint8_t depth, unsigned bits) {
  lower(io_[{node, link, depth}].width_down, bits);
  return ref(Kind::kIoLimit, node, link, depth);
}
PolicyRef PolicyBook::io_width_up(uint8_t node, uint8_t link, uint8_t depth, unsigned bits) {
  lower(io_[{node, link, depth}].width_up, bits);
  return ref(Kind::kIoLimit, node, link, depth);
}
PolicyRef PolicyBook::io_max_frequency(uint8_t node, uint8_t link, uint8_t depth, unsigned mhz) {
  lower(io_[{node, link, depth}].max_mhz, mhz);
  return ref(Kind::kIoLimit, node, link, depth);
}

// A second call for the same link replaces the bus range; it is not merged as limits are.
PolicyRef PolicyBook::bus_override(uint8_t node, uint8_t link, uint8_t secondary, uint8_t subordinate) {
  buses_[{node, link}] = {secondary, subordinate};
  return ref(Kind::kBusOverride, node, link);
}

PolicyRef PolicyBook::device_list(uint8_t node, uint8_t link, const std::vector<uint8_t>& unit_ids) {
  device_lists_[{node, link}] = unit_ids;
  return ref(Kind::kDeviceList, node, link);
}

PolicyRef PolicyBook::custom_buffers(uint8_t node) {
  // Naming the entry is enough: operator[] creates it with empty lists, and an entry that already
  // holds values keeps them.
  custom_buffers_[node];
  return ref(Kind::kCustomBuffers, node);
}

// Replaces only the allocation; tuning recorded earlier for the node stays.
PolicyRef PolicyBook::custom_allocation(uint8_t node, const std::vector<uint8_t>& allocation) {
  custom_buffers_[node].allocation = allocation;
  return ref(Kind::kCustomBuffers, node);
}

PolicyRef PolicyBook::custom_tuning(uint8_t node, const std::vector<uint32_t>& tuning) {
  custom_buffers_[node].tuning = tuning;
  return ref(Kind::kCustomBuffers, node);
}

PolicyRef PolicyBook::custom_traffic() {
  custom_traffic_ = true;
  return ref(Kind::kCustomTraffic);
}

PolicyRef PolicyBook::skip_regang(uint8_t node, uint8_t link) {
  skip_regang_.insert({node, link});
  return ref(Kind::kSkipRegang, node, link);
}

PolicyRef PolicyBook::skip_link(uint8_t node, uint8_t link) {
  skip_links_.insert({node, link});
  return ref(Kind::kSkipLink, node, link);
}

PolicyRef PolicyBook::topology(const std::vector<uint8_t>& graph) {
  topology_ = graph;
  return ref(Kind::kTopology);
}

// The ref must come from this book: at() throws std::out_of_range for a limit, bus override or
// device list the book does not hold. The skip kinds are rendered from the ref alone, without a
// lookup.
std::string PolicyBook::line(const PolicyRef& r) const {
  const NodeLink at{r.node, r.link};
  switch (r.kind) {
    case Kind::kCpuLimit:
      return "[[platform.cpu_link_limits]] " + cpu_keys(at, cpu_.at(at)).inline_text();
    case Kind::kIoLimit: {
      const ChainDepth chain{r.node, r.link, r.depth};
      return "[[platform.io_link_limits]] " + io_keys(chain, io_.at(chain)).inline_text();
    }
    case Kind::kBusOverride: {
      const auto& buses = buses_.at(at);
      return "[[platform.bus_override]] " + node_link_keys(r.node, r.link) + ", secondary = " + hex(buses.first, 2) +
             ", subordinate = " + hex(buses.second, 2);
    }
    case Kind::kDeviceList: {
      const std::vector<uint8_t>& units = device_lists_.at(at);
      return "[[platform.device_list]] " + node_link_keys(r.node, r.link) + ", assign = " + assign_text(units) +
             ", order = " + order_text(units);
    }
    case Kind::kCustomBuffers:
      // custom_buffers is a single key for the whole platform, so the line lists all recorded
      // nodes, not just r.node.
      return "custom_buffers = " + node_list(custom_buffers_);
    case Kind::kCustomTraffic:
      return "custom_traffic = true";
    case Kind::kSkipRegang:
      return "[[platform.skip_regang]] " + node_link_keys(r.node, r.link);
    case Kind::kSkipLink:
      return "[[platform.skip_link]] " + node_link_keys(r.node, r.link);
    case Kind::kTopology:
      break;
  }
  // Reached for kTopology: a fixed phrase stands in for the graph's rows, which only text() writes
  // out.
  return "[[platform.topology]] with the machine's own routes as its rows";
}

bool PolicyBook::empty() const {
  return cpu_.empty() && io_.empty() && buses_.empty() && device_lists_.empty() && custom_buffers_.empty() &&
         !custom_traffic_ && skip_regang_.empty() && skip_links_.empty() && !topology_;
}

std::string PolicyBook::text(const std::vector<std::string>& header) const {
  std::string text;
  for (const std::string& line : header) text += "# " + line + "\n";
  text += "[platform]\n";
  // Plain keys have to come before the first [[platform...]] header, because in TOML a key belongs
  // to the table opened last above it.
  if (!custom_buffers_.empty()) text += "custom_buffers = " + node_list(custom_buffers_) + "\n";
  if (custom_traffic_) text += "custom_traffic = true\n";
  if (topology_) text += "\n" + topology_rows_text(*topology_);
  // Sets and maps iterate sorted by node, then link, so the order of the sections does not depend
  // on the order of recording.
  for (const auto& [node, link] : skip_links_) {
    Keys k;
    k.add("node", std::to_string(node));
    k.add("link", std::to_string(link));
    text += k.section("skip_link");
  }
  for (const auto& [at, buses] : buses_) {
    Keys k;
    k.add("node", std::to_string(at.first));
    k.add("link", std::to_string(at.second));
    k.add("secondary", hex(buses.first, 2));
    k.add("subordinate", hex(buses.second, 2));
    text += k.section("bus_override");
  }
  for (const auto& [at, units] : device_lists_) {
    Keys k;
    k.add("node", std::to_string(at.first));
    k.add("link", std::to_string(at.second));
    k.add("assign", assign_text(units));
    k.add("order", order_text(units));
    text += k.section("device_list");
  }
  for (const auto& [at, l] : cpu_) text += cpu_keys(at, l).section("cpu_link_limits");
  for (const auto& [at, l] : io_) text += io_keys(at, l).section("io_link_limits");
  for (const auto& [node, link] : skip_regang_) {
    Keys k;
    k.add("node", std::to_string(node));
    k.add("link", std::to_string(link));
    text += k.section("skip_regang");
  }
  return text;
}

}  // namespace fabric_sim
