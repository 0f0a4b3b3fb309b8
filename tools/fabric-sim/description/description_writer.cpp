/*
 * Turns a MachineDescription into TOML text by streaming it through one TomlOut, which holds the
 * output stream and the indent of the current table. Data flows one way, from write_description
 * down through a writer per section, and small helpers turn codes, masks and strings into TOML
 * values first. Section writers compare fields with a default-constructed spec and leave out what
 * matches. Order matters throughout: in TOML a key belongs to the last header written, and a
 * nested table to the last element of its parent array, so plain keys come before nested tables. A
 * code without a written form throws instead of being written.
 */
#include "fabric-sim/description/description_writer.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fabric-sim/description/names.h"
#include "sim/pci_header_regs.h"

namespace fabric_sim {
namespace {

// ---- values as TOML ----

std::string unicode_escape(uint32_t code_point) {
  char text[16];
  if (code_point <= 0xFFFF) {
    std::snprintf(text, sizeof text, "\\u%04X", code_point);
  } else {
    std::snprintf(text, sizeof text, "\\U%08X", code_point);
  }
  return text;
}

// The code point of the UTF-8 sequence at `at`, and its length; U+FFFD and
// one byte for a byte that starts no valid sequence (a file name's stem need
// not be UTF-8).
std::pair<uint32_t, size_t> decode_utf8(const std::string& text, size_t at) {
  // Reading past the end gives 0, which is no continuation byte, so a sequence cut off at the end
  // of the text falls through to the U+FFFD return.
  const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<uint8_t>(text[at + i]) : 0; };
  const auto continues = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
  const uint8_t lead = byte(0);
  // Leads C0 and C1 could only start overlong forms, so the range begins at C2. Example: C3 A9
  // gives 3 << 6 | 0x29 = 0xE9, length 2.
  if (lead >= 0xC2 && lead <= 0xDF && continues(1)) return {(lead & 0x1Fu) << 6 | (byte(1) & 0x3Fu), 2};
  if (lead >= 0xE0 && lead <= 0xEF && continues(1) && continues(2)) {
    const uint32_t cp = (lead & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    // Refuses overlong three-byte forms and the surrogates D800 to DFFF, which are no Unicode
    // scalar values and which a TOML escape may not name.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
  }
  if (lead >= 0xF0 && lead <= 0xF4 && continues(1) && continues(2) && continues(3)) {
    const uint32_t cp = (lead & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
    // Lead F0 can still begin an overlong form and F4 can pass 10FFFF, so both ends are checked
    // after decoding.
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
  }
  return {0xFFFD, 1};
}

std::string boolean(bool value) { return value ? "true" : "false"; }

// The specs hold width codes while the file gives widths in bits. width_bits returning 0 marks a
// code without a width, and that throws here so that no width of 0 is written.
std::string width_value(unsigned code) {
  const unsigned bits = width_bits(code);
  if (bits == 0) throw std::invalid_argument("width code " + std::to_string(code) + " names no link width");
  return std::to_string(bits);
}

// A TOML document written key by key, each table's keys indented under its header.
class TomlOut {
 public:
  explicit TomlOut(std::ostream& out) : out_(out) {}
  void comment(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out_ << (line.empty() ? "#" : "# " + line) << "\n";
  }
  // "[[processor]]  # P0": a header, one level of indent per dot.
  void header(const std::string& name, bool array, const std::string& note = "") {
    // The indent set here stays in force for every key until the next header. "chain.device.link0"
    // has two dots and so gets four spaces; a name without dots gets none, and a blank line before
    // it.
    indent_ = std::string(2 * static_cast<size_t>(std::count(name.begin(), name.end(), '.')), ' ');
    if (indent_.empty()) out_ << "\n";
    std::string text = indent_ + (array ? "[[" + name + "]]" : "[" + name + "]");
    // Pads so that the notes line up from column 25, indent included: "[[processor]]" is 13
    // characters and gets 12 spaces. A header of 25 characters or more gets a single space.
    if (!note.empty()) text += std::string(text.size() < 25 ? 25 - text.size() : 1, ' ') + "# " + note;
    out_ << text << "\n";
  }
  // The value goes out as it is, so the caller must pass finished TOML: strings already quoted and
  // escaped, lists already in brackets.
  void key(const std::string& name, const std::string& value) { out_ << indent_ << name << " = " << value << "\n"; }
  void number(const std::string& name, uint64_t value) { key(name, std::to_string(value)); }

 private:
  std::ostream& out_;
  std::string indent_;
};

// ---- the sections ----

std::string link_note(int position, uint8_t link) {
  return processor_name(position) + " " + link_name(link, link >= 4);
}

// The signed code is converted before it is checked, but a negative one throws whatever the lookup
// returned.
std::string frequency_value(int code) {
  const unsigned mhz = frequency_mhz(static_cast<unsigned>(code));
  if (code < 0 || mhz == 0)
    throw std::invalid_argument("frequency code " + std::to_string(code) + " names no frequency");
  return std::to_string(mhz);
}

// What an earlier boot left on a link: the frequency and widths it runs at from reset (-1: the cold-reset value).
bool starts_warm(int frequency, int width_in, int width_out) {
  return frequency >= 0 || width_in >= 0 || width_out >= 0;
}

// Each value stands alone, and a negative one leaves its key out. The tests are >= 0 because code
// 0 is a given value and not a missing one.
void write_start(TomlOut& t, int frequency, int width_in, int width_out) {
  if (frequency >= 0) t.key("frequency", frequency_value(frequency));
  if (width_in >= 0) t.key("width_in", width_value(static_cast<unsigned>(width_in)));
  if (width_out >= 0) t.key("width_out", width_value(static_cast<unsigned>(width_out)));
}

void write_processor_link(TomlOut& t, uint8_t link, const sim::ProcessorLinkSpec& described) {
  const sim::ProcessorLinkSpec fresh;
  // Being ganged counts as a difference here, so a link that departs from the defaults in nothing
  // else still gets its table.
  const bool warm =
      starts_warm(described.start_frequency, described.start_width_in, described.start_width_out) || described.ganged;
  if (described.max_width_in_code == fresh.max_width_in_code &&
      described.max_width_out_code == fresh.max_width_out_code && described.freq_cap == fresh.freq_cap &&
      described.type_flags == fresh.type_flags && !warm && described.not_connected == fresh.not_connected &&
      described.capability_block == fresh.capability_block) {
    return;
  }
  t.header("processor.link", true);
  // The link number is written in each table because links at their defaults are skipped, so the
  // place in the array does not tell which link is meant.
  t.number("link", link);
  // A link without a block has no registers to describe.
  if (!described.capability_block) {
    t.key("capability_block", "false");
    return;
  }
  if (described.not_connected) t.key("not_connected", "true");
  if (described.max_width_in_code != fresh.max_width_in_code)
    t.key("max_width_in", width_value(described.max_width_in_code));
  if (described.max_width_out_code != fresh.max_width_out_code)
    t.key("max_width_out", width_value(described.max_width_out_code));
  if (described.freq_cap != 0) t.key("frequencies", hex(described.freq_cap, 4));
  // A negative type_flags means that none were given, while 0 is a value of its own and is
  // written.
  if (described.type_flags >= 0) t.key("type_flags", hex(static_cast<uint64_t>(described.type_flags), 2));
  if (described.ganged) t.key("ganged", "true");
  write_start(t, described.start_frequency, described.start_width_in, described.start_width_out);
}

// All or nothing: if all six fields are at their defaults no table appears, and if one differs all
// six are written, the default ones too.
void write_northbridge(TomlOut& t, const sim::NbClockSpec& c) {
  const sim::NbClockSpec fresh;
  if (c.clock_value == fresh.clock_value && c.divide == fresh.divide && c.from_fuse == fresh.from_fuse &&
      c.fuse_value == fresh.fuse_value && c.fuse_addend == fresh.fuse_addend &&
      c.addend_disabled == fresh.addend_disabled) {
    return;
  }
  t.header("processor.northbridge", false);
  t.number("clock", c.clock_value);
  t.key("divide", boolean(c.divide));
  t.key("from_fuse", boolean(c.from_fuse));
  t.number("fuse_clock", c.fuse_value);
  t.number("fuse_addend", c.fuse_addend);
  t.key("addend_disabled", boolean(c.addend_disabled));
}

// The processor's own keys must all be out before write_northbridge and write_processor_link open
// their tables, or a later key would land in the nested table. Disabled cores and the northbridge
// clock are written for family 10h only, and the family also sets how many links are visited.
void write_processor(TomlOut& t, int position, const ProcessorDesc& p) {
  const sim::ProcessorSpec& s = p.params;
  const bool f10h = s.family == sim::Family::k10h;
  t.header("processor", true, processor_name(position));
  if (!p.name.empty()) t.key("name", toml_string(p.name));
  t.key("family", f10h ? "\"10h\"" : "\"0Fh\"");
  t.number("model", s.model);
  t.number("stepping", s.stepping);
  t.number("cores", s.cores);
  if (f10h && s.disabled_cores != 0) t.key("disabled_cores", hex(s.disabled_cores, 2));
  t.number("capacity", p.capacity);
  t.number("southbridge_link", s.southbridge_link);
  if (f10h) write_northbridge(t, s.clock);
  for (uint8_t link = 0; link < links_of(s.family); ++link) write_processor_link(t, link, s.links[link]);
}

void write_coherent(TomlOut& t, const CoherentLinkDesc& c) {
  // The note names both ends for human readers only; TOML ignores it, and the four keys below
  // carry the data.
  t.header("coherent", true, link_note(c.a.position, c.a.link) + " - " + link_note(c.b.position, c.b.link));
  t.number("from", static_cast<uint64_t>(c.a.position));
  t.number("from_link", c.a.link);
  t.number("to", static_cast<uint64_t>(c.b.position));
  t.number("to_link", c.b.link);
}

// A link that differs from the defaults in anything gets both widths and its frequency mask, even
// where those are at their defaults; the start values still appear only when set. The name,
// "link0" or "link1", becomes the last part of the header, so the table belongs to the device
// written just before.
void write_device_link(TomlOut& t, const std::string& name, const sim::IoLinkSpec& link) {
  const sim::IoLinkSpec fresh;
  if (link.max_width_in_code == fresh.max_width_in_code && link.max_width_out_code == fresh.max_width_out_code &&
      link.freq_cap == fresh.freq_cap &&
      !starts_warm(link.start_frequency, link.start_width_in, link.start_width_out)) {
    return;
  }
  t.header("chain.device." + name, false);
  t.key("max_width_in", width_value(link.max_width_in_code));
  t.key("max_width_out", width_value(link.max_width_out_code));
  t.key("frequencies", hex(link.freq_cap, 4));
  write_start(t, link.start_frequency, link.start_width_in, link.start_width_out);
}

// The HyperTransport blocks before the slave/primary one, by their types' names.
std::string ht_block_names(const std::vector<uint8_t>& types) {
  std::string text;
  for (uint8_t type : types) {
    const char* name = nullptr;
    for (const sim::pci_header::HtBlockType& b : sim::pci_header::kHtBlockTypes) {
      if (b.type == type) name = b.name;
    }
    // A type missing from the table stops the writing, since dropping it would silently shorten
    // the device's list of blocks.
    if (!name) throw std::invalid_argument("HyperTransport block type " + hex(type, 2) + " has no name");
    text += (text.empty() ? "\"" : ", \"") + std::string(name) + "\"";
  }
  return "[" + text + "]";
}

void write_device(TomlOut& t, size_t depth, const DeviceDesc& d) {
  const sim::IoDeviceSpec& s = d.params;
  const sim::IoDeviceSpec fresh;
  t.header("chain.device", true, "D" + std::to_string(depth));
  if (!d.name.empty()) t.key("name", toml_string(d.name));
  // The ID word holds the vendor in its low half and the device in its high half, as in PCI
  // configuration space: 0x12345678 gives vendor 5678 and device 1234.
  t.key("vendor", hex(s.id & 0xFFFF, 4));
  t.key("device", hex(s.id >> 16, 4));
  if (s.unit_count != fresh.unit_count) t.number("unit_count", s.unit_count);
  if (s.master_host_link != fresh.master_host_link) t.number("master_host_link", s.master_host_link);
  // Pairs each switch with its default, so that one that is on by default is written as false when
  // it is off, and the other way round. A new switch needs only a new row.
  const struct {
    const char* key;
    bool value, fresh;
  } switches[] = {
      {"retry_mode", s.retry_mode, fresh.retry_mode},
      {"gen3", s.gen3, fresh.gen3},
      {"capability_list", s.capability_list, fresh.capability_list},
      {"slave_block", s.slave_block, fresh.slave_block},
      {"unit_id_sticks", s.unit_id_sticks, fresh.unit_id_sticks},
      {"looping_list", s.looping_list, fresh.looping_list},
      {"leading_block", s.leading_block, fresh.leading_block},
  };
  for (const auto& sw : switches) {
    if (sw.value != sw.fresh) t.key(sw.key, boolean(sw.value));
  }
  if (!s.leading_ht_blocks.empty()) t.key("leading_ht_blocks", ht_block_names(s.leading_ht_blocks));
  if (d.buses_behind != 0) t.number("buses_behind", d.buses_behind);
  // These open tables of their own, so every plain key of the device has to be written above this
  // point.
  write_device_link(t, "link0", s.links[0]);
  write_device_link(t, "link1", s.links[1]);
}

void write_chain(TomlOut& t, const ChainDesc& c) {
  t.header("chain", true, link_note(c.host.position, c.host.link));
  t.number("processor", static_cast<uint64_t>(c.host.position));
  t.number("link", c.host.link);
  // A device's depth is not written as a key; it is the place in the array, so the devices must go
  // out in chain order.
  for (size_t depth = 0; depth < c.devices.size(); ++depth) write_device(t, depth, c.devices[depth]);
}

// These strings must match the ones failure_of in faults.cpp accepts, or a written fault could not
// be read back.
const char* failure_name(sim::LinkFailure failure) {
  switch (failure) {
    case sim::LinkFailure::kClears:
      return "clears";
    case sim::LinkFailure::kSticks:
      return "sticks";
    case sim::LinkFailure::kAppearsLater:
      return "appears-later";
    case sim::LinkFailure::kAfterWarmReset:
      return "after-warm-reset";
    case sim::LinkFailure::kNone:
      break;
  }
  return "none";
}

void write_fault(TomlOut& t, const LinkFaultDesc& f) {
  // An entry that sets nothing describes a healthy link and gets no table.
  if (f.failure == sim::LinkFailure::kNone && f.crc_errors == 0 && !f.end_of_chain && !f.transmitter_off) return;
  t.header("fault", true, link_note(f.where.position, f.where.link));
  t.number("processor", static_cast<uint64_t>(f.where.position));
  t.number("link", f.where.link);
  if (f.failure != sim::LinkFailure::kNone) t.key("failure", std::string("\"") + failure_name(f.failure) + "\"");
  if (f.crc_errors != 0) t.number("crc_errors", f.crc_errors);
  if (f.end_of_chain) t.key("end_of_chain", "true");
  if (f.transmitter_off) t.key("transmitter_off", "true");
}

// ---- the platform ----

std::string byte_list(const std::vector<uint8_t>& bytes, bool as_hex) {
  std::string text;
  for (uint8_t b : bytes) text += (text.empty() ? "" : ", ") + (as_hex ? hex(b, 2) : std::to_string(b));
  return "[" + text + "]";
}

// A graph's bytes (node count, then broadcast mask and routes byte per cell) as its rows of "BBRR" cells.
std::string topology_rows(const std::vector<uint8_t>& graph) {
  const size_t n = graph.empty() ? 0 : graph[0];
  std::string rows;
  for (size_t a = 0; a < n; ++a) {
    std::string row;
    for (size_t b = 0; b < n; ++b) {
      // Skips the count byte, then two bytes per cell, row by row. With n = 2, row 1 and column 0
      // start at 1 + 2 * (1 * 2 + 0) = 5. A graph needs 1 + 2 * n * n bytes; at() throws
      // std::out_of_range on a shorter one.
      const size_t at = 1 + 2 * (a * n + b);
      char cell[8];
      std::snprintf(cell, sizeof cell, "%02X%02X", graph.at(at), graph.at(at + 1));
      row += (row.empty() ? "" : " ") + std::string(cell);
    }
    rows += (rows.empty() ? "\"" : ", \"") + row + "\"";
  }
  return "[" + rows + "]";
}

void write_device_list(TomlOut& t, const DeviceListPolicy& p) {
  // The bytes: [device number, unit ID] pairs up to 0xFF, then the chain order up to 0xFF.
  std::string assign;
  size_t at = 0;
  // Example: 01 02 05 06 FF 01 05 FF gives the pairs [1, 2] and [5, 6] and stops with at = 4. The
  // size test also ends the walk when the 0xFF is missing.
  for (; at + 1 < p.bytes.size() && p.bytes[at] != 0xFF; at += 2) {
    assign +=
        (assign.empty() ? "[" : ", [") + std::to_string(p.bytes[at]) + ", " + std::to_string(p.bytes[at + 1]) + "]";
  }
  std::vector<uint8_t> order;
  // The first ++at steps over the 0xFF that ended the pairs; without it the order would always
  // come out empty.
  for (++at; at < p.bytes.size() && p.bytes[at] != 0xFF; ++at) order.push_back(p.bytes[at]);
  t.header("platform.device_list", true);
  t.number("node", p.chain.node);
  t.number("link", p.chain.link);
  t.key("assign", "[" + assign + "]");
  t.key("order", byte_list(order, true));
}

template <typename T>
void optional_number(TomlOut& t, const std::string& key, const std::optional<T>& value) {
  // Tests whether a value is present, not whether it is nonzero: a 0 that was given is written,
  // and a missing value leaves no key.
  if (value) t.number(key, *value);
}

void optional_far(TomlOut& t, const std::optional<NodeLink>& far) {
  if (!far) return;
  t.number("far_node", far->node);
  t.number("far_link", far->link);
}

void optional_mask(TomlOut& t, const std::string& key, const std::optional<uint16_t>& mask) {
  if (mask) t.key(key, hex(*mask, 4));
}

// Opens the table and leaves it open, so callers add the policy's other keys straight after this
// call.
void node_link(TomlOut& t, const std::string& section, NodeLink e) {
  t.header("platform." + section, true);
  t.number("node", e.node);
  t.number("link", e.link);
}

void write_link_policies(TomlOut& t, const PlatformDesc& p) {
  for (const DeviceCapsPolicy& c : p.device_caps) {
    // node_link does not serve here because node and link are themselves optional in this policy.
    t.header("platform.device_caps", true);
    optional_number(t, "node", c.node);
    optional_number(t, "link", c.link);
    optional_number(t, "depth", c.depth);
    optional_number(t, "device_link", c.device_link);
    if (c.id) t.key("id", hex(*c.id, 8));
    optional_number(t, "width_in", c.width_in);
    optional_number(t, "width_out", c.width_out);
    optional_mask(t, "frequencies", c.freq_cap);
  }
  for (const CpuLinkLimitPolicy& l : p.cpu_link_limits) {
    node_link(t, "cpu_link_limits", l.end);
    optional_far(t, l.far);
    optional_number(t, "width_out", l.width_out);
    optional_number(t, "width_in", l.width_in);
    optional_mask(t, "frequencies", l.freq_limit);
  }
  for (const IoLinkLimitPolicy& l : p.io_link_limits) {
    node_link(t, "io_link_limits", l.chain);
    optional_number(t, "depth", l.depth);
    optional_number(t, "width_down", l.width_down);
    optional_number(t, "width_up", l.width_up);
    optional_mask(t, "frequencies", l.freq_limit);
  }
  for (const CpuPortOverride& o : p.cpu_port_overrides) {
    node_link(t, "cpu_port_override", o.port);
    optional_number(t, "width_in", o.width_in);
    optional_number(t, "width_out", o.width_out);
    optional_number(t, "frequency_code", o.frequency_code);
  }
  for (const IoPortOverride& o : p.io_port_overrides) {
    node_link(t, "io_port_override", o.chain);
    optional_number(t, "depth", o.depth);
    optional_number(t, "device_link", o.device_link);
    optional_number(t, "width_in", o.width_in);
    optional_number(t, "width_out", o.width_out);
    optional_number(t, "frequency_code", o.frequency_code);
  }
  for (const SkipRegangPolicy& s : p.skip_regang) {
    node_link(t, "skip_regang", s.end);
    optional_far(t, s.far);
  }
}

// The nodes that tune their own buffers, each as a plain node number or, where
// the platform's values for it are given, as a table with them.
std::string custom_buffers(const PlatformDesc& p) {
  std::string text;
  // Walks both lists in step, so custom_buffer_values must name its nodes in the order
  // custom_buffers does; an entry out of turn would hold back those after it. With nodes 0 and 2
  // and tuning for node 2 only, the result is [0, { node = 2, tuning = [...] }].
  auto values = p.custom_buffer_values.begin();
  for (uint8_t node : p.custom_buffers) {
    std::string item = std::to_string(node);
    if (values != p.custom_buffer_values.end() && values->node == node) {
      item = "{ node = " + item;
      if (!values->allocation.empty()) item += ", allocation = " + byte_list(values->allocation, true);
      if (!values->tuning.empty()) {
        std::string words;
        for (uint32_t w : values->tuning) words += (words.empty() ? "" : ", ") + hex(w, 8);
        item += ", tuning = [" + words + "]";
      }
      item += " }";
      ++values;
    }
    text += (text.empty() ? "" : ", ") + item;
  }
  return "[" + text + "]";
}

void write_platform(TomlOut& t, const PlatformDesc& p) {
  t.header("platform", false);
  t.key("bus_start", hex(p.bus_start, 2));
  t.key("bus_max", hex(p.bus_max, 2));
  t.key("bus_increment", hex(p.bus_increment, 2));
  if (p.bus_sizing == BusSizing::kEnumerated) t.key("bus_sizing", "\"enumerated\"");
  if (!p.on_event) t.key("on_event", "false");
  if (p.custom_traffic) t.key("custom_traffic", "true");
  if (!p.custom_buffers.empty()) t.key("custom_buffers", custom_buffers(p));
  if (p.skip_all_regang) t.key("skip_all_regang", "true");
  // A host list of no graph at all is a list all the same: the module matches nothing.
  if (p.host_topologies && p.topologies.empty()) t.key("topology", "[]");
  // Runs only when there are graphs, and the empty "topology" key is written only when there are
  // none. TOML does not allow the same name as both a plain array and an array of tables.
  for (const std::vector<uint8_t>& graph : p.topologies) {
    t.header("platform.topology", true);
    t.key("rows", topology_rows(graph));
  }
  for (const NodeLink& s : p.skip_links) node_link(t, "skip_link", s);
  for (const BusOverride& b : p.bus_overrides) {
    node_link(t, "bus_override", b.chain);
    t.key("secondary", hex(b.secondary, 2));
    t.key("subordinate", hex(b.subordinate, 2));
  }
  for (const DeviceListPolicy& d : p.device_lists) write_device_list(t, d);
  write_link_policies(t, p);
}

}  // namespace

std::string toml_string(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const auto [code_point, length] = decode_utf8(text, at);
      out += unicode_escape(code_point);
      // The length is at least 1 even for an invalid byte, so the loop always moves on.
      at += length;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += unicode_escape(c);
    } else {
      out += static_cast<char>(c);
    }
    ++at;
  }
  return out + "\"";
}

// Text goes to the stream as it is made, so if a value throws, what was written before it stays in
// the stream.
void write_description(std::ostream& out, const MachineDescription& m, const std::string& header) {
  TomlOut t(out);
  if (!header.empty()) t.comment(header);
  t.header("machine", false);
  t.key("name", toml_string(m.name));
  if (!m.summary.empty()) t.key("summary", toml_string(m.summary));
  t.number("boot", static_cast<uint64_t>(m.boot_position));
  // Processors are identified by their place in this array; the boot, coherent, chain and fault
  // entries refer to them by that number, so none may be skipped or reordered.
  for (size_t i = 0; i < m.processors.size(); ++i) write_processor(t, static_cast<int>(i), m.processors[i]);
  for (const CoherentLinkDesc& c : m.coherent) write_coherent(t, c);
  for (const ChainDesc& c : m.chains) write_chain(t, c);
  for (const LinkFaultDesc& f : m.faults) write_fault(t, f);
  write_platform(t, m.platform);
}

// Builds the text in memory first, so on an exception the caller gets no partial document.
std::string description_toml(const MachineDescription& machine, const std::string& header) {
  std::ostringstream out;
  write_description(out, machine, header);
  return out.str();
}

}  // namespace fabric_sim
