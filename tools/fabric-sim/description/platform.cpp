// The platform's side: bus numbering, the host topology list and one policy
// per callback, keyed by the node numbers the module gives.
#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <utility>

#include "fabric-sim/description/names.h"
#include "fabric-sim/description/sections.h"
#include "fabric-sim/description/value_forms.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace reader {

namespace {

// One row of "BBRR" cells (broadcast mask, then routes byte) of an n-node graph.
void read_topology_row(const Table& t, const toml::array& rows, size_t a, std::vector<uint8_t>& graph) {
  const size_t n = rows.size();
  const toml::node& item = *rows.get(a);
  const auto* row = item.as_string();
  if (!row) t.fail_item("rows", a, item, "expected a string of cells such as \"06FF 0411\", found " + type_name(item));
  std::istringstream cells(row->get());
  std::string cell;
  std::vector<uint8_t> bytes;
  while (cells >> cell) {
    // The exact length matters as well as the digits: stoul would take a shorter cell, or stop
    // quietly at the first character that is no hex digit.
    const bool hex4 = cell.size() == 4 && std::all_of(cell.begin(), cell.end(), [](char c) {
                        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                      });
    if (!hex4) {
      t.fail_item("rows", a, item, "cell \"" + cell + "\" is not four hex digits (broadcast mask, then routes byte)");
    }
    const auto word = static_cast<unsigned>(std::stoul(cell, nullptr, 16));
    // The cell 06FF becomes the bytes 0x06 and 0xFF, high byte first whatever the host's byte
    // order.
    bytes.push_back(static_cast<uint8_t>(word >> 8));
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
  }
  if (bytes.size() != 2 * n) {
    t.fail_item("rows", a, item,
                std::to_string(bytes.size() / 2) + " cells; every row of a " + std::to_string(n) + "-node graph has " +
                    std::to_string(n));
  }
  // The row joins the graph only after its cells and their count have passed, so a row in error
  // adds no bytes. Rows lie end to end, 2 * n bytes each, after the count byte.
  graph.insert(graph.end(), bytes.begin(), bytes.end());
}

// A graph: its node count, then its rows; each row checked on its own.
std::vector<uint8_t> read_topology(const Table& t) {
  const toml::array* rows = t.array("rows");
  if (!rows) t.fail_here("the key 'rows' is required here: one string of cells per graph node");
  const size_t n = rows->size();
  if (n < 1 || n > 8) t.fail("rows", std::to_string(n) + " rows; a graph has 1 to 8 nodes, one row each");
  // The node count leads the graph, so a complete one of n nodes takes 1 + 2 * n * n bytes: 9 for
  // two nodes, 129 for eight.
  std::vector<uint8_t> graph{static_cast<uint8_t>(n)};
  for (size_t a = 0; a < n; ++a) t.attempt([&] { read_topology_row(t, *rows, a, graph); });
  return graph;
}

// [device number, unit ID] pairs, then 0xFF; chain-order bytes, then 0xFF.
std::vector<uint8_t> read_device_list(const Table& t) {
  // With assign = [[1, 6]] and order = [0x41] the result is 01 06 FF 41 FF. Both parts end in 0xFF
  // even when their key is absent or in error, so an empty table gives FF FF.
  std::vector<uint8_t> bytes;
  t.attempt([&] {
    const toml::array* assign = t.array("assign");
    for (size_t i = 0; assign && i < assign->size(); ++i) {
      t.attempt([&] {
        const toml::node& item = *assign->get(i);
        const toml::array* pair = item.as_array();
        const bool ok = pair && pair->size() == 2 && pair->get(0)->is_integer() && pair->get(1)->is_integer();
        if (!ok) t.fail_item("assign", i, item, "expected [device number, unit ID]");
        const int64_t device = pair->get(0)->as_integer()->get();
        const int64_t unit = pair->get(1)->as_integer()->get();
        // The limit of 31 also keeps a pair from holding 0xFF, which would end the list early.
        if (device < 0 || device > 31 || unit < 0 || unit > 31) {
          t.fail_item("assign", i, item, "device numbers and unit IDs are 0 to 31");
        }
        bytes.push_back(static_cast<uint8_t>(device));
        bytes.push_back(static_cast<uint8_t>(unit));
      });
    }
  });
  bytes.push_back(0xFF);
  t.attempt([&] {
    const toml::array* order = t.array("order");
    for (size_t i = 0; order && i < order->size(); ++i) {
      t.attempt([&] {
        const toml::node& item = *order->get(i);
        const auto* value = item.as_integer();
        // 0xFF is refused because it would read as the end of the order.
        if (!value || value->get() < 0 || value->get() > 0xFE) {
          t.fail_item("order", i, item,
                      "expected a chain-order byte 0x00 to 0xFE (bits 5:0 device, bit 6 link given, bit 7 the link)");
        }
        bytes.push_back(static_cast<uint8_t>(value->get()));
      });
    }
  });
  bytes.push_back(0xFF);
  return bytes;
}

// A chain has one device list: the module asks for it once.
class DeviceListChains {
 public:
  // emplace leaves an existing entry alone, so `it` then points at the first claim and its line
  // can be named in the error. The key is the link number as given: links 1 and 5 of a node are
  // two chains.
  void claim(const Table& t, NodeLink chain) {
    auto [it, fresh] = lines_.emplace(std::make_pair(chain.node, chain.link), t.line());
    if (!fresh) {
      t.fail_here("a second device list for the chain on " + node_name(chain.node) + " " +
                  link_name(chain.link, chain.link >= 4) + "; the first is at line " + std::to_string(it->second) +
                  ". A chain has one list");
    }
  }

 private:
  std::map<std::pair<uint8_t, uint8_t>, int> lines_;
};

// Each key has its own attempt, so one bad key leaves its field at the policy's default and the
// others are still read. The readers of the other policies below work the same way.
DeviceCapsPolicy read_device_caps(const Table& t) {
  DeviceCapsPolicy p;
  t.attempt([&] { p.node = t.byte("node", 0, 7); });
  t.attempt([&] { p.link = t.byte("link", 0, 7); });
  t.attempt([&] { p.depth = t.byte("depth", 0, 31); });
  t.attempt([&] { p.device_link = t.byte("device_link", 0, 1); });
  t.attempt([&] {
    // The bound is a 64-bit literal, so all 32 bits of an ID are allowed and the cast loses
    // nothing.
    if (auto id = t.integer("id", 0, 0xFFFFFFFFll)) p.id = static_cast<uint32_t>(*id);
  });
  t.attempt([&] { p.width_in = width(t, "width_in"); });
  t.attempt([&] { p.width_out = width(t, "width_out"); });
  t.attempt([&] { p.freq_cap = frequency_set(t, "frequencies"); });
  return p;
}

CpuLinkLimitPolicy read_cpu_limits(const Table& t) {
  CpuLinkLimitPolicy p;
  t.attempt([&] { p.end = node_link(t); });
  t.attempt([&] { p.far = optional_far(t); });
  t.attempt([&] { p.width_out = width(t, "width_out"); });
  t.attempt([&] { p.width_in = width(t, "width_in"); });
  t.attempt([&] { p.freq_limit = frequency_limit(t); });
  return p;
}

IoLinkLimitPolicy read_io_limits(const Table& t) {
  IoLinkLimitPolicy p;
  t.attempt([&] { p.chain = node_link(t); });
  t.attempt([&] { p.depth = t.byte("depth", 0, 31); });
  t.attempt([&] { p.width_down = width(t, "width_down"); });
  t.attempt([&] { p.width_up = width(t, "width_up"); });
  t.attempt([&] { p.freq_limit = frequency_limit(t); });
  return p;
}

CpuPortOverride read_cpu_override(const Table& t) {
  CpuPortOverride p;
  t.attempt([&] { p.port = node_link(t); });
  t.attempt([&] { p.width_in = width(t, "width_in"); });
  t.attempt([&] { p.width_out = width(t, "width_out"); });
  t.attempt([&] { p.frequency_code = frequency_choice(t, "frequency", "frequency_code"); });
  return p;
}

IoPortOverride read_io_override(const Table& t) {
  IoPortOverride p;
  t.attempt([&] { p.chain = node_link(t); });
  t.attempt([&] { p.depth = t.byte("depth", 0, 31); });
  t.attempt([&] { p.device_link = t.byte("device_link", 0, 1); });
  t.attempt([&] { p.width_in = width(t, "width_in"); });
  t.attempt([&] { p.width_out = width(t, "width_out"); });
  t.attempt([&] { p.frequency_code = frequency_choice(t, "frequency", "frequency_code"); });
  return p;
}

BusOverride read_bus_override(const Table& t) {
  BusOverride p;
  t.attempt([&] { p.chain = node_link(t); });
  t.attempt([&] { p.secondary = static_cast<uint8_t>(t.required_integer("secondary", 0, 255)); });
  t.attempt([&] { p.subordinate = static_cast<uint8_t>(t.required_integer("subordinate", 0, 255)); });
  return p;
}

SkipRegangPolicy read_skip_regang(const Table& t) {
  SkipRegangPolicy p;
  t.attempt([&] { p.end = node_link(t); });
  t.attempt([&] { p.far = optional_far(t); });
  return p;
}

// What a platform writes into one register field per link: the values of
// the array `key`, in link order from link 0.
struct LinkValueForm {
  size_t links;           // at most one value per link
  uint32_t allowed_bits;  // the bits of the fields
  const char* expected;   // what a value must be
  const char* holds;      // what the array holds
};

namespace nb = sim::nb_regs;

constexpr LinkValueForm kAllocationForm{nb::kLinks0Fh, CustomBufferValues::kAllocationField,
                                        "expected a field value 0 to 0x3F",
                                        "family 0Fh links 0 to 2, one 6-bit field of function 3 register 0xDC each"};
constexpr LinkValueForm kTuningForm{nb::kBufferTuningLinks, nb::kLinkBufferTuningFields,
                                    "expected a value whose bits lie in 7:0, 15:14 and 23:16 (mask 0x00FFC0FF)",
                                    "family 10h links 0 to 3, function 3 register 0x148 + 4L each"};

// Value i belongs to link i, so no link can be left out: to reach link 2, links 0 and 1 need
// values too. An absent array gives an empty vector. `Value` must be wide enough for
// `allowed_bits`, as the final cast checks nothing: 0x3F fits a uint8_t, the tuning mask needs a
// uint32_t.
template <typename Value>
std::vector<Value> link_values(const Table& t, const std::string& key, const LinkValueForm& form) {
  std::vector<Value> values;
  const toml::array* items = t.array(key);
  if (!items) return values;
  if (items->size() > form.links) {
    t.fail(key, std::to_string(items->size()) + " values; it holds " + form.holds);
  }
  for (size_t i = 0; i < items->size(); ++i) {
    const toml::node& item = *items->get(i);
    const auto* value = item.as_integer();
    // The sign is tested before the cast to unsigned. The mask is widened before it is inverted,
    // so bits 32 and up are refused too; inverted as 32 bits it would let them through. For an
    // allocation, 0x40 & ~0x3F leaves 0x40 and is refused.
    if (!value || value->get() < 0 || (static_cast<uint64_t>(value->get()) & ~uint64_t{form.allowed_bits}) != 0) {
      t.fail_item(key, i, item, form.expected);
    }
    values.push_back(static_cast<Value>(value->get()));
  }
  return values;
}

// A node whose buffers the platform tunes: its number, or a table with the
// values the platform writes there.
void read_custom_buffers(const Table& t, PlatformDesc& p) {
  // A plain node number goes only into `custom_buffers`; a table adds its node there as well and
  // its values to `custom_buffer_values`. An entry in error adds nothing, and the next ones are
  // still read.
  const toml::array* items = t.array("custom_buffers");
  for (size_t i = 0; items && i < items->size(); ++i) {
    t.attempt([&] {
      const toml::node& item = *items->get(i);
      if (const auto* node = item.as_integer()) {
        if (node->get() < 0 || node->get() > 7) t.fail_item("custom_buffers", i, item, "expected a node 0 to 7");
        p.custom_buffers.push_back(static_cast<uint8_t>(node->get()));
        return;
      }
      const toml::table* table = item.as_table();
      if (!table) {
        t.fail_item("custom_buffers", i, item,
                    "expected a node 0 to 7, or a table with node and allocation or tuning, found " + type_name(item));
      }
      const Table entry = t.item_table("custom_buffers", i, *table, {"node", "allocation", "tuning"});
      CustomBufferValues v;
      v.node = static_cast<uint8_t>(entry.required_integer("node", 0, 7));
      v.allocation = link_values<uint8_t>(entry, "allocation", kAllocationForm);
      v.tuning = link_values<uint32_t>(entry, "tuning", kTuningForm);
      // The whole table shares one attempt, and both lists grow only after the last key is read,
      // so a bad tuning value can't leave the node in one list without its values in the other.
      p.custom_buffers.push_back(v.node);
      p.custom_buffer_values.push_back(std::move(v));
    });
  }
}

// The bus numbers the module hands out, and the switches of the callbacks that take no table.
void read_settings(const Table& t, PlatformDesc& p) {
  // The field's present value is passed as the default, so an absent key keeps what `PlatformDesc`
  // starts with. The range 0 to 255 makes the cast to a byte exact.
  t.attempt([&] { p.bus_start = static_cast<uint8_t>(t.integer("bus_start", 0, 255, p.bus_start)); });
  t.attempt([&] { p.bus_max = static_cast<uint8_t>(t.integer("bus_max", 0, 255, p.bus_max)); });
  t.attempt([&] { p.bus_increment = static_cast<uint8_t>(t.integer("bus_increment", 0, 255, p.bus_increment)); });
  t.attempt([&] { p.on_event = t.boolean("on_event", p.on_event); });
  // Unlike `on_event`, these two switches are off when their keys are absent, whatever the
  // description starts with.
  t.attempt([&] { p.custom_traffic = t.boolean("custom_traffic", false); });
  t.attempt([&] { p.skip_all_regang = t.boolean("skip_all_regang", false); });
  t.attempt([&] { read_custom_buffers(t, p); });
}

// One policy table per callback; each entry, and each key of it, read on its own.
void read_policies(const Table& t, PlatformDesc& p) {
  for (const Table& s : t.tables("skip_link", {"node", "link"})) {
    // The push is inside the attempt, so an entry with a bad node or link adds nothing. The
    // override, caps and limit policies are added even when some of their keys fail.
    s.attempt([&] { p.skip_links.push_back(node_link(s)); });
  }
  for (const Table& s : t.tables("bus_override", {"node", "link", "secondary", "subordinate"})) {
    p.bus_overrides.push_back(read_bus_override(s));
  }
  // One claim record spans the whole loop; a new one for each table would find no duplicates.
  DeviceListChains listed;
  for (const Table& s : t.tables("device_list", {"node", "link", "assign", "order"})) {
    DeviceListPolicy list;
    // The chain is claimed only once its node and link are read; otherwise two entries with bad
    // link numbers would both claim the default chain and raise a false duplicate.
    s.attempt([&] {
      list.chain = node_link(s);
      listed.claim(s, list.chain);
    });
    // This stays outside the attempt, so the bytes of a list with a bad or repeated chain are
    // still checked.
    list.bytes = read_device_list(s);
    p.device_lists.push_back(list);
  }
  for (const Table& s : t.tables(
           "device_caps", {"node", "link", "depth", "device_link", "id", "width_in", "width_out", "frequencies"})) {
    p.device_caps.push_back(read_device_caps(s));
  }
  for (const Table& s : t.tables("cpu_link_limits", {"node", "link", "far_node", "far_link", "width_out", "width_in",
                                                     "max_frequency", "frequencies"})) {
    p.cpu_link_limits.push_back(read_cpu_limits(s));
  }
  for (const Table& s : t.tables("io_link_limits",
                                 {"node", "link", "depth", "width_down", "width_up", "max_frequency", "frequencies"})) {
    p.io_link_limits.push_back(read_io_limits(s));
  }
  for (const Table& s :
       t.tables("cpu_port_override", {"node", "link", "width_in", "width_out", "frequency", "frequency_code"})) {
    p.cpu_port_overrides.push_back(read_cpu_override(s));
  }
  for (const Table& s : t.tables("io_port_override", {"node", "link", "depth", "device_link", "width_in", "width_out",
                                                      "frequency", "frequency_code"})) {
    p.io_port_overrides.push_back(read_io_override(s));
  }
  for (const Table& s : t.tables("skip_regang", {"node", "link", "far_node", "far_link"})) {
    p.skip_regang.push_back(read_skip_regang(s));
  }
}

}  // namespace

// Settings, topologies and policies don't look at what the others read, so their order changes
// only the order in which errors are found. The function sees no processors: a node number can be
// held to a fixed range here, but not to the nodes the machine has.
PlatformDesc read_platform(const Table& t) {
  PlatformDesc p;
  read_settings(t, p);
  if (t.has("topology")) {
    // The key's presence sets the flag, so a topology section whose graphs all fail still counts
    // as the platform giving a list.
    p.host_topologies = true;
    for (const Table& g : t.tables("topology", {"rows"})) {
      g.attempt([&] { p.topologies.push_back(read_topology(g)); });
    }
  }
  read_policies(t, p);
  return p;
}

}  // namespace reader
}  // namespace fabric_sim
