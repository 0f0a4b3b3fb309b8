// Reading and validating a machine description. Every refusal names the
// file, the line and the key, says what is wrong and what is allowed; the
// format is documented key by key in docs/machine-format.md.
#include "fabric-sim/description/description.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "fabric-sim/description/names.h"

namespace fabric_sim {

DescriptionError::DescriptionError(std::string file, int line, std::string key, const std::string& problem)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                         (key.empty() ? "" : key + ": ") + problem),
      file_(std::move(file)),
      line_(line),
      key_(std::move(key)) {}

uint8_t links_of(sim::Family family) { return family == sim::Family::k0Fh ? 3 : 8; }

namespace {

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
      return "a date or time";
  }
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

// One table of the description with its key path. Keys not in the allowed
// list are refused when the reader is made; every accessor checks type and range.
class Table {
 public:
  Table(const toml::table& table, std::string path, std::string file, std::vector<std::string> allowed)
      : table_(table), path_(std::move(path)), file_(std::move(file)), allowed_(std::move(allowed)) {
    for (auto&& [key, value] : table_) {
      (void)value;
      const std::string name(key.str());
      if (std::find(allowed_.begin(), allowed_.end(), name) == allowed_.end()) {
        throw DescriptionError(file_, static_cast<int>(key.source().begin.line), key_path(name),
                               "unknown key; allowed here: " + joined(allowed_));
      }
    }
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
    return Table(*value, key_path(key), file_, std::move(allowed));
  }

  // An array of tables ([[key]] sections), each with its index in the path.
  std::vector<Table> tables(const std::string& key, const std::vector<std::string>& allowed) const {
    std::vector<Table> out;
    const toml::node* node = table_.get(key);
    if (!node) return out;
    const toml::array* items = node->as_array();
    if (!items) fail(key, "expected [[" + key_path(key) + "]] sections, found " + type_name(*node));
    for (size_t i = 0; i < items->size(); ++i) {
      const toml::node& item = *items->get(i);
      const std::string path = key_path(key) + "[" + std::to_string(i) + "]";
      const toml::table* t = item.as_table();
      if (!t) throw DescriptionError(file_, line_of(item), path, "expected a table, found " + type_name(item));
      out.emplace_back(*t, path, file_, allowed);
    }
    return out;
  }

  // An element of an array, for messages about it.
  [[noreturn]] void fail_item(const std::string& key, size_t index, const toml::node& item,
                              const std::string& problem) const {
    throw DescriptionError(file_, line_of(item), key_path(key) + "[" + std::to_string(index) + "]", problem);
  }

 private:
  const toml::table& table_;
  std::string path_;
  std::string file_;
  std::vector<std::string> allowed_;
};

// ---- value forms shared by several sections ----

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

// A frequency given in MHz, or as a raw code when the key ends in _code.
std::optional<uint8_t> frequency_choice(const Table& t, const std::string& mhz_key, const std::string& code_key) {
  if (t.has(mhz_key) && t.has(code_key)) t.fail(code_key, "give either '" + mhz_key + "' or '" + code_key + "'");
  if (auto code = t.integer(code_key, 0, 15)) return static_cast<uint8_t>(*code);
  auto mhz = t.integer(mhz_key, 0, 100000);
  if (!mhz) return std::nullopt;
  auto code = frequency_code_of_mhz(static_cast<unsigned>(*mhz));
  if (!code) {
    t.fail(mhz_key, no_link_frequency(*mhz));
  }
  return code;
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

NodeLink node_link(const Table& t, const std::string& node_key = "node", const std::string& link_key = "link") {
  return NodeLink{node_number(t, node_key), static_cast<uint8_t>(t.required_integer(link_key, 0, 7))};
}

std::optional<NodeLink> optional_far(const Table& t) {
  if (!t.has("far_node") && !t.has("far_link")) return std::nullopt;
  return node_link(t, "far_node", "far_link");
}

// ---- the board ----

sim::Family family_of(const Table& t) {
  auto text = t.string("family");
  if (!text) t.fail_here("the key 'family' is required here; allowed \"0Fh\" or \"10h\"");
  std::string lower;
  for (char c : *text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "0fh" || lower == "fh") return sim::Family::k0Fh;
  if (lower == "10h") return sim::Family::k10h;
  t.fail("family", "\"" + *text + "\" is not a processor family of this fabric; allowed \"0Fh\" or \"10h\"");
}

uint8_t capacity_field(sim::Family family, uint8_t capacity) {
  if (family == sim::Family::k0Fh) return capacity == 1 ? 0 : capacity == 2 ? 1 : 2;
  return capacity == 8 ? 0 : capacity == 4 ? 1 : capacity == 2 ? 2 : 3;
}

void read_northbridge(const Table& t, ProcessorDesc& p) {
  sim::NbClockSpec& c = p.params.clock;
  c.clock_value = static_cast<uint8_t>(t.integer("clock", 0, 31, c.clock_value));
  c.divide = t.boolean("divide", c.divide);
  c.from_fuse = t.boolean("from_fuse", c.from_fuse);
  c.fuse_value = static_cast<uint8_t>(t.integer("fuse_clock", 0, 31, c.fuse_value));
  c.fuse_addend = static_cast<uint8_t>(t.integer("fuse_addend", 0, 7, c.fuse_addend));
  c.addend_disabled = t.boolean("addend_disabled", c.addend_disabled);
}

void read_processor_link(const Table& t, ProcessorDesc& p, std::set<uint8_t>& seen) {
  const uint8_t max = links_of(p.params.family);
  const auto link = static_cast<uint8_t>(
      t.required_integer("link", 0, max - 1, max == 3 ? "0 to 2 on family 0Fh" : "0 to 7 on family 10h"));
  if (!seen.insert(link).second) t.fail("link", "link " + std::to_string(link) + " is described twice");
  sim::ProcessorLinkSpec& params = p.params.links[link];
  if (auto code = width_code(t, "max_width_in")) params.max_width_in_code = *code;
  if (auto code = width_code(t, "max_width_out")) params.max_width_out_code = *code;
  if (auto mask = frequency_set(t, "frequencies")) {
    if (*mask == 0) t.fail("frequencies", "a link supports at least one frequency");
    params.freq_cap = *mask;
  }
  if (auto flags = t.integer("type_flags", 0, 31)) params.type_flags = static_cast<int>(*flags);
}

ProcessorDesc read_processor(const Table& t) {
  ProcessorDesc p;
  p.line = t.line();
  p.name = t.string("name").value_or("");
  p.params.family = family_of(t);
  const bool f10h = p.params.family == sim::Family::k10h;
  p.params.model = static_cast<uint8_t>(t.integer("model", 0, 255, p.params.model));
  p.params.stepping = static_cast<uint8_t>(t.integer("stepping", 0, 15, 0));
  const bool wide_cores = f10h && p.params.model >= 8;
  const int max_cores = wide_cores ? 8 : 4;
  p.params.cores = static_cast<uint8_t>(t.integer("cores", 1, max_cores, 2,
                                                  wide_cores ? "1 to 8 on family 10h model 8 and later"
                                                  : f10h     ? "1 to 4 on family 10h models 0 to 7"
                                                             : "1 to 4 on family 0Fh"));
  if (t.has("disabled_cores")) {
    if (!f10h) t.fail("disabled_cores", "family 0Fh processors have no disabled-core mask");
    const int mask_bits = wide_cores ? 6 : 4;
    p.params.disabled_cores = static_cast<uint8_t>(
        t.integer("disabled_cores", 0, (1 << mask_bits) - 1, 0, "a mask of " + std::to_string(mask_bits) + " bits"));
  }
  p.capacity = static_cast<uint8_t>(t.integer("capacity", 1, 8, 8));
  const bool capacity_ok = f10h ? (p.capacity == 1 || p.capacity == 2 || p.capacity == 4 || p.capacity == 8)
                                : (p.capacity == 1 || p.capacity == 2 || p.capacity == 8);
  if (!capacity_ok) {
    t.fail("capacity", std::to_string(p.capacity) + " nodes is not a capacity of this family; allowed " +
                           (f10h ? "1, 2, 4 or 8" : "1, 2 or 8"));
  }
  p.params.capacity_field = capacity_field(p.params.family, p.capacity);
  const uint8_t max = links_of(p.params.family);
  p.params.southbridge_link = static_cast<uint8_t>(
      t.integer("southbridge_link", 0, max - 1, 0, max == 3 ? "0 to 2 on family 0Fh" : "0 to 7 on family 10h"));

  if (auto nb =
          t.table("northbridge", {"clock", "divide", "from_fuse", "fuse_clock", "fuse_addend", "addend_disabled"})) {
    if (!f10h)
      t.fail("northbridge", "family 0Fh processors have a fixed link frequency limit and no clock to describe");
    read_northbridge(*nb, p);
  }
  std::set<uint8_t> seen;
  for (const Table& link : t.tables("link", {"link", "max_width_in", "max_width_out", "frequencies", "type_flags"})) {
    read_processor_link(link, p, seen);
  }
  return p;
}

LinkEnd link_end(const Table& t, const std::vector<ProcessorDesc>& processors, const std::string& position_key,
                 const std::string& link_key) {
  const int count = static_cast<int>(processors.size());
  const auto position = static_cast<int>(
      t.required_integer(position_key, 0, count - 1,
                         count == 1 ? "0 (the machine has one processor)"
                                    : "0 to " + std::to_string(count - 1) + " (the processors described)"));
  const uint8_t max = links_of(processors[static_cast<size_t>(position)].params.family);
  const auto link =
      static_cast<uint8_t>(t.required_integer(link_key, 0, max - 1,
                                              max == 3 ? "0 to 2 on family 0Fh processor " + processor_name(position)
                                                       : "0 to 7 on family 10h processor " + processor_name(position)));
  return LinkEnd{position, link};
}

// Each processor link is joined, chained or left free; never two of these.
class LinkUse {
 public:
  void claim(const Table& t, const std::string& key, LinkEnd end, const std::string& what) {
    auto [it, fresh] = uses_.emplace(std::make_pair(end.position, end.link), Use{t.line(), what});
    if (!fresh) {
      t.fail(key, processor_name(end.position) + " link " + std::to_string(end.link) + " is already " +
                      it->second.what + " at line " + std::to_string(it->second.line) + "; a link has one far end");
    }
  }

 private:
  struct Use {
    int line;
    std::string what;
  };
  std::map<std::pair<int, uint8_t>, Use> uses_;
};

CoherentLinkDesc read_coherent(const Table& t, const std::vector<ProcessorDesc>& processors, LinkUse& use) {
  CoherentLinkDesc c;
  c.line = t.line();
  c.a = link_end(t, processors, "from", "from_link");
  c.b = link_end(t, processors, "to", "to_link");
  if (c.a.position == c.b.position) t.fail("to", "a coherent link joins two different processors");
  use.claim(t, "from_link", c.a, "joined");
  use.claim(t, "to_link", c.b, "joined");
  return c;
}

void read_device_link(const Table& t, sim::IoLinkSpec& link) {
  if (auto code = width_code(t, "max_width_in")) link.max_width_in_code = *code;
  if (auto code = width_code(t, "max_width_out")) link.max_width_out_code = *code;
  if (auto mask = frequency_set(t, "frequencies")) link.freq_cap = *mask;
}

// Vendor 0xFAB5, device 0x0001: the identification word of a described device that gives none.
constexpr uint32_t kDefaultDeviceId = 0x0001FAB5;

DeviceDesc read_device(const Table& t) {
  DeviceDesc d;
  d.line = t.line();
  d.name = t.string("name").value_or("");
  sim::IoDeviceSpec& s = d.params;
  s.id = kDefaultDeviceId;
  if (t.has("id") && (t.has("vendor") || t.has("device"))) t.fail("id", "give either 'id' or 'vendor' and 'device'");
  if (auto id = t.integer("id", 0, 0xFFFFFFFFll)) s.id = static_cast<uint32_t>(*id);
  if (t.has("vendor") || t.has("device")) {
    const auto vendor = static_cast<uint32_t>(t.integer("vendor", 0, 0xFFFF, s.id & 0xFFFF));
    const auto device = static_cast<uint32_t>(t.integer("device", 0, 0xFFFF, s.id >> 16));
    s.id = device << 16 | vendor;
  }
  if ((s.id & 0xFFFF) == 0xFFFF) t.fail(t.has("id") ? "id" : "vendor", "vendor ID 0xFFFF reads as no device at all");
  s.unit_count = static_cast<uint8_t>(t.integer("unit_count", 1, 31, s.unit_count));
  s.master_host_link = static_cast<uint8_t>(t.integer("master_host_link", 0, 1, s.master_host_link));
  s.retry_mode = t.boolean("retry_mode", s.retry_mode);
  s.gen3 = t.boolean("gen3", s.gen3);
  s.capability_list = t.boolean("capability_list", s.capability_list);
  s.slave_block = t.boolean("slave_block", s.slave_block);
  s.unit_id_sticks = t.boolean("unit_id_sticks", s.unit_id_sticks);
  s.looping_list = t.boolean("looping_list", s.looping_list);
  s.leading_block = t.boolean("leading_block", s.leading_block);
  const std::vector<std::string> link_keys = {"max_width_in", "max_width_out", "frequencies"};
  if (auto link = t.table("link0", link_keys)) read_device_link(*link, s.links[0]);
  if (auto link = t.table("link1", link_keys)) read_device_link(*link, s.links[1]);
  return d;
}

ChainDesc read_chain(const Table& t, const std::vector<ProcessorDesc>& processors, LinkUse& use) {
  ChainDesc c;
  c.line = t.line();
  c.host = link_end(t, processors, "processor", "link");
  use.claim(t, "link", c.host, "given a chain");
  const std::vector<std::string> keys = {"name",
                                         "id",
                                         "vendor",
                                         "device",
                                         "unit_count",
                                         "master_host_link",
                                         "retry_mode",
                                         "gen3",
                                         "capability_list",
                                         "slave_block",
                                         "unit_id_sticks",
                                         "looping_list",
                                         "leading_block",
                                         "link0",
                                         "link1"};
  for (const Table& device : t.tables("device", keys)) c.devices.push_back(read_device(device));
  if (c.devices.size() > 31) t.fail("device", "a chain has at most 31 devices (one unit ID each, 1 to 31)");
  return c;
}

sim::LinkFailure failure_of(const Table& t) {
  auto text = t.string("failure");
  if (!text || *text == "none") return sim::LinkFailure::kNone;
  if (*text == "clears") return sim::LinkFailure::kClears;
  if (*text == "sticks") return sim::LinkFailure::kSticks;
  if (*text == "appears-later") return sim::LinkFailure::kAppearsLater;
  t.fail("failure", "\"" + *text +
                        "\" is no Link Failure behaviour; allowed \"none\", \"clears\", \"sticks\" or "
                        "\"appears-later\"");
}

LinkFaultDesc read_fault(const Table& t, const std::vector<ProcessorDesc>& processors,
                         std::set<std::pair<int, uint8_t>>& seen) {
  LinkFaultDesc f;
  f.line = t.line();
  f.where = link_end(t, processors, "processor", "link");
  if (!seen.insert({f.where.position, f.where.link}).second) {
    t.fail("link", "a second fault for " + processor_name(f.where.position) + " link " + std::to_string(f.where.link) +
                       "; describe all of a link's faults in one [[fault]]");
  }
  f.failure = failure_of(t);
  f.crc_errors = static_cast<uint8_t>(t.integer("crc_errors", 0, 3, 0, "0 to 3 (CRC error bits 9:8)"));
  f.end_of_chain = t.boolean("end_of_chain", false);
  f.transmitter_off = t.boolean("transmitter_off", false);
  return f;
}

// ---- the platform ----

// Graph rows of "BBRR" cells: broadcast mask, then routes byte.
std::vector<uint8_t> read_topology(const Table& t) {
  const toml::array* rows = t.array("rows");
  if (!rows) t.fail_here("the key 'rows' is required here: one string of cells per graph node");
  const size_t n = rows->size();
  if (n < 1 || n > 8) t.fail("rows", std::to_string(n) + " rows; a graph has 1 to 8 nodes, one row each");
  std::vector<uint8_t> graph{static_cast<uint8_t>(n)};
  for (size_t a = 0; a < n; ++a) {
    const toml::node& item = *rows->get(a);
    const auto* row = item.as_string();
    if (!row)
      t.fail_item("rows", a, item, "expected a string of cells such as \"06FF 0411\", found " + type_name(item));
    std::istringstream cells(row->get());
    std::string cell;
    size_t count = 0;
    while (cells >> cell) {
      const bool hex4 = cell.size() == 4 && std::all_of(cell.begin(), cell.end(), [](char c) {
                          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                        });
      if (!hex4) {
        t.fail_item("rows", a, item, "cell \"" + cell + "\" is not four hex digits (broadcast mask, then routes byte)");
      }
      const auto word = static_cast<unsigned>(std::stoul(cell, nullptr, 16));
      graph.push_back(static_cast<uint8_t>(word >> 8));
      graph.push_back(static_cast<uint8_t>(word & 0xFF));
      ++count;
    }
    if (count != n) {
      t.fail_item("rows", a, item,
                  std::to_string(count) + " cells; every row of a " + std::to_string(n) + "-node graph has " +
                      std::to_string(n));
    }
  }
  return graph;
}

std::vector<uint8_t> read_device_list(const Table& t) {
  std::vector<uint8_t> bytes;
  if (const toml::array* assign = t.array("assign")) {
    for (size_t i = 0; i < assign->size(); ++i) {
      const toml::node& item = *assign->get(i);
      const toml::array* pair = item.as_array();
      const bool ok = pair && pair->size() == 2 && pair->get(0)->is_integer() && pair->get(1)->is_integer();
      if (!ok) t.fail_item("assign", i, item, "expected [device number, unit ID]");
      const int64_t device = pair->get(0)->as_integer()->get();
      const int64_t unit = pair->get(1)->as_integer()->get();
      if (device < 0 || device > 31 || unit < 0 || unit > 31) {
        t.fail_item("assign", i, item, "device numbers and unit IDs are 0 to 31");
      }
      bytes.push_back(static_cast<uint8_t>(device));
      bytes.push_back(static_cast<uint8_t>(unit));
    }
  }
  bytes.push_back(0xFF);
  if (const toml::array* order = t.array("order")) {
    for (size_t i = 0; i < order->size(); ++i) {
      const toml::node& item = *order->get(i);
      const auto* value = item.as_integer();
      if (!value || value->get() < 0 || value->get() > 0xFE) {
        t.fail_item("order", i, item,
                    "expected a chain-order byte 0x00 to 0xFE (bits 5:0 device, bit 6 link given, bit 7 the link)");
      }
      bytes.push_back(static_cast<uint8_t>(value->get()));
    }
  }
  bytes.push_back(0xFF);
  return bytes;
}

DeviceCapsPolicy read_device_caps(const Table& t) {
  DeviceCapsPolicy p;
  p.node = t.byte("node", 0, 7);
  p.link = t.byte("link", 0, 7);
  p.depth = t.byte("depth", 0, 31);
  p.device_link = t.byte("device_link", 0, 1);
  if (auto id = t.integer("id", 0, 0xFFFFFFFFll)) p.id = static_cast<uint32_t>(*id);
  p.width_in = width(t, "width_in");
  p.width_out = width(t, "width_out");
  p.freq_cap = frequency_set(t, "frequencies");
  return p;
}

CpuLinkLimitPolicy read_cpu_limits(const Table& t) {
  CpuLinkLimitPolicy p;
  p.end = node_link(t);
  p.far = optional_far(t);
  p.width_out = width(t, "width_out");
  p.width_in = width(t, "width_in");
  p.freq_limit = frequency_limit(t);
  return p;
}

IoLinkLimitPolicy read_io_limits(const Table& t) {
  IoLinkLimitPolicy p;
  p.chain = node_link(t);
  p.depth = t.byte("depth", 0, 31);
  p.width_down = width(t, "width_down");
  p.width_up = width(t, "width_up");
  p.freq_limit = frequency_limit(t);
  return p;
}

CpuPortOverride read_cpu_override(const Table& t) {
  CpuPortOverride p;
  p.port = node_link(t);
  p.width_in = width(t, "width_in");
  p.width_out = width(t, "width_out");
  p.frequency_code = frequency_choice(t, "frequency", "frequency_code");
  return p;
}

IoPortOverride read_io_override(const Table& t) {
  IoPortOverride p;
  p.chain = node_link(t);
  p.depth = t.byte("depth", 0, 31);
  p.device_link = t.byte("device_link", 0, 1);
  p.width_in = width(t, "width_in");
  p.width_out = width(t, "width_out");
  p.frequency_code = frequency_choice(t, "frequency", "frequency_code");
  return p;
}

// Stops at the first error, or, for a check, collects errors section by
// section up to a limit, so that one reading reports them all.
class Errors {
 public:
  explicit Errors(size_t limit) : limit_(limit) {}
  template <typename Read>
  void attempt(Read&& read) {
    if (limit_ == 0) {
      read();
      return;
    }
    try {
      read();
    } catch (const DescriptionError& e) {
      found_.push_back(e);
      if (found_.size() >= limit_) throw TooManyErrors{};
    }
  }
  const std::vector<DescriptionError>& found() const { return found_; }
  struct TooManyErrors {};

 private:
  size_t limit_;  // 0: stop at the first error
  std::vector<DescriptionError> found_;
};

PlatformDesc read_platform(const Table& t, Errors& errors) {
  PlatformDesc p;
  errors.attempt([&] {
    p.bus_start = static_cast<uint8_t>(t.integer("bus_start", 0, 255, p.bus_start));
    p.bus_max = static_cast<uint8_t>(t.integer("bus_max", 0, 255, p.bus_max));
    p.bus_increment = static_cast<uint8_t>(t.integer("bus_increment", 0, 255, p.bus_increment));
    p.on_event = t.boolean("on_event", p.on_event);
    p.custom_traffic = t.boolean("custom_traffic", false);
    p.skip_all_regang = t.boolean("skip_all_regang", false);
    if (const toml::array* nodes = t.array("custom_buffers")) {
      for (size_t i = 0; i < nodes->size(); ++i) {
        const toml::node& item = *nodes->get(i);
        const auto* node = item.as_integer();
        if (!node || node->get() < 0 || node->get() > 7)
          t.fail_item("custom_buffers", i, item, "expected a node 0 to 7");
        p.custom_buffers.push_back(static_cast<uint8_t>(node->get()));
      }
    }
  });
  if (t.has("topology")) {
    p.host_topologies = true;
    for (const Table& g : t.tables("topology", {"rows"})) {
      errors.attempt([&] { p.topologies.push_back(read_topology(g)); });
    }
  }
  for (const Table& s : t.tables("skip_link", {"node", "link"})) {
    errors.attempt([&] { p.skip_links.push_back(node_link(s)); });
  }
  for (const Table& s : t.tables("bus_override", {"node", "link", "secondary", "subordinate"})) {
    errors.attempt([&] {
      p.bus_overrides.push_back(BusOverride{node_link(s), static_cast<uint8_t>(s.required_integer("secondary", 0, 255)),
                                            static_cast<uint8_t>(s.required_integer("subordinate", 0, 255))});
    });
  }
  for (const Table& s : t.tables("device_list", {"node", "link", "assign", "order"})) {
    errors.attempt([&] { p.device_lists.push_back(DeviceListPolicy{node_link(s), read_device_list(s)}); });
  }
  for (const Table& s : t.tables(
           "device_caps", {"node", "link", "depth", "device_link", "id", "width_in", "width_out", "frequencies"})) {
    errors.attempt([&] { p.device_caps.push_back(read_device_caps(s)); });
  }
  for (const Table& s : t.tables("cpu_link_limits", {"node", "link", "far_node", "far_link", "width_out", "width_in",
                                                     "max_frequency", "frequencies"})) {
    errors.attempt([&] { p.cpu_link_limits.push_back(read_cpu_limits(s)); });
  }
  for (const Table& s : t.tables("io_link_limits",
                                 {"node", "link", "depth", "width_down", "width_up", "max_frequency", "frequencies"})) {
    errors.attempt([&] { p.io_link_limits.push_back(read_io_limits(s)); });
  }
  for (const Table& s :
       t.tables("cpu_port_override", {"node", "link", "width_in", "width_out", "frequency", "frequency_code"})) {
    errors.attempt([&] { p.cpu_port_overrides.push_back(read_cpu_override(s)); });
  }
  for (const Table& s : t.tables("io_port_override", {"node", "link", "depth", "device_link", "width_in", "width_out",
                                                      "frequency", "frequency_code"})) {
    errors.attempt([&] { p.io_port_overrides.push_back(read_io_override(s)); });
  }
  for (const Table& s : t.tables("skip_regang", {"node", "link", "far_node", "far_link"})) {
    errors.attempt([&] { p.skip_regang.push_back(SkipRegangPolicy{node_link(s), optional_far(s)}); });
  }
  return p;
}

// ---- the whole description ----

MachineDescription read_machine(const toml::table& root, const std::string& file, Errors& errors) {
  Table top(root, "", file, {"machine", "processor", "coherent", "chain", "fault", "platform"});
  MachineDescription m;
  m.file = file;
  const std::optional<Table> machine = top.table("machine", {"name", "summary", "boot"});
  if (machine) {
    errors.attempt([&] {
      m.name = machine->string("name").value_or("");
      m.summary = machine->string("summary").value_or("");
    });
  }

  const std::vector<std::string> processor_keys = {
      "name",     "family",           "model",       "stepping", "cores", "disabled_cores",
      "capacity", "southbridge_link", "northbridge", "link"};
  std::vector<Table> processors = top.tables("processor", processor_keys);
  if (processors.empty()) top.fail_here("a machine needs at least one [[processor]]");
  if (processors.size() > 8) {
    throw DescriptionError(file, processors[8].line(), processors[8].path(),
                           "a machine holds at most eight processors (nodes 0 to 7)");
  }
  for (const Table& p : processors) {
    // A processor in error keeps its place, so that the links to the others are still checked.
    ProcessorDesc processor;
    errors.attempt([&] { processor = read_processor(p); });
    m.processors.push_back(processor);
  }

  if (machine) {
    const int last = static_cast<int>(m.processors.size()) - 1;
    errors.attempt([&] {
      m.boot_position = static_cast<int>(machine->integer("boot", 0, last, 0, "0 to " + std::to_string(last)));
    });
  }

  LinkUse use;
  for (const Table& c : top.tables("coherent", {"from", "from_link", "to", "to_link"})) {
    errors.attempt([&] { m.coherent.push_back(read_coherent(c, m.processors, use)); });
  }
  for (const Table& c : top.tables("chain", {"processor", "link", "device"})) {
    errors.attempt([&] { m.chains.push_back(read_chain(c, m.processors, use)); });
  }
  std::set<std::pair<int, uint8_t>> faulted;
  for (const Table& f :
       top.tables("fault", {"processor", "link", "failure", "crc_errors", "end_of_chain", "transmitter_off"})) {
    errors.attempt([&] { m.faults.push_back(read_fault(f, m.processors, faulted)); });
  }
  errors.attempt([&] {
    if (auto platform =
            top.table("platform",
                      {"bus_start", "bus_max", "bus_increment", "on_event", "custom_traffic", "custom_buffers",
                       "skip_all_regang", "topology", "skip_link", "bus_override", "device_list", "device_caps",
                       "cpu_link_limits", "io_link_limits", "cpu_port_override", "io_port_override", "skip_regang"})) {
      m.platform = read_platform(*platform, errors);
    }
  });
  return m;
}

std::string stem_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// ---- input guards: what never reaches the TOML parser ----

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
    if (c == '\n') {
      ++line_;
      line_start_ = true;
      if (open_.empty()) key_ = true;
      ++at_;
      return;
    }
    if (c == ' ' || c == '\t' || c == '\r') return void(++at_);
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

toml::table parse_toml(const std::string& text, const std::string& file) {
  check_description_size(text.size(), file);
  check_toml_input(text, file);
  try {
    return toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    throw DescriptionError(file, static_cast<int>(e.source().begin.line), "",
                           "not valid TOML: " + std::string(e.description()));
  }
}

MachineDescription parse_description(const std::string& text, const std::string& file) {
  const toml::table root = parse_toml(text, file);
  Errors first_only(0);
  MachineDescription m = read_machine(root, file, first_only);
  if (m.name.empty()) m.name = stem_of(file);
  return m;
}

std::vector<DescriptionError> description_errors(const std::string& text, const std::string& file, size_t limit) {
  Errors errors(limit);
  try {
    const toml::table root = parse_toml(text, file);
    read_machine(root, file, errors);
  } catch (const DescriptionError& e) {
    // One the reading cannot go on from: the file is no TOML, or a whole section is of the wrong form.
    std::vector<DescriptionError> found = errors.found();
    found.push_back(e);
    return found;
  } catch (const Errors::TooManyErrors&) {
  }
  return errors.found();
}

// Reads at most one byte more than a description may hold, so that a
// device or pipe without end (/dev/zero) is refused instead of read forever.
std::string read_bounded(std::istream& in, const std::string& file) {
  std::string text;
  char chunk[64 * 1024];
  while (in && text.size() <= kMaxDescriptionBytes) {
    in.read(chunk, sizeof chunk);
    text.append(chunk, static_cast<size_t>(in.gcount()));
  }
  check_description_size(text.size(), file);
  return text;
}

std::string read_description_file(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw DescriptionError(path, 0, "", "is a directory, not a description");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DescriptionError(path, 0, "", "cannot be read");
  return read_bounded(in, path);
}

MachineDescription load_description(const std::string& path) {
  return parse_description(read_description_file(path), path);
}

}  // namespace fabric_sim
