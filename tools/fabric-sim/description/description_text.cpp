/*
 * Writes a MachineDescription as TOML, section by section, into one string stream.
 * description_text drives it: the machine first, then processors, coherent links, chains, faults
 * and the platform, each through a helper that formats its keys with Lines. Many values are
 * compared with a default-constructed spec and left out when equal, which keeps the text short.
 * Order is part of the meaning, because TOML attaches a key or sub-table to the section opened
 * last, so the plain keys of a section must come before its sub-sections.
 */
#include "fabric-sim/description/description_text.h"

#include <cstdio>
#include <sstream>

#include "fabric-sim/description/names.h"

namespace fabric_sim {
namespace {

// A TOML basic string.
std::string quoted(const std::string& text) {
  // Escapes the quote, the backslash and control characters, which a basic string can't hold as
  // they are. Other bytes, UTF-8 sequences included, pass through unchanged.
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for less
    // than 0x20 and be escaped as a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Writes `key = value` lines at one indentation.
class Lines {
 public:
  // Keeps a reference to the stream, so it must not outlive it. Several of these can share one
  // stream at different indentations; the output follows the order of the calls.
  Lines(std::ostringstream& out, std::string indent) : out_(out), indent_(std::move(indent)) {}
  void section(const std::string& header) { out_ << indent_ << header << "\n"; }
  void put(const std::string& key, const std::string& value) { out_ << indent_ << key << " = " << value << "\n"; }
  void put(const std::string& key, int64_t value) { put(key, std::to_string(value)); }
  void put_hex(const std::string& key, uint64_t value, int digits) { put(key, hex(value, digits)); }
  // This overload is why callers spell out int64_t{...} and std::string(...). A uint8_t converts
  // equally well to int64_t and bool, so the call would be ambiguous, and a bare string literal
  // would pick bool and print true.
  void put(const std::string& key, bool value) { put(key, std::string(value ? "true" : "false")); }
  // Link specs hold codes, while the description gives widths in bits and frequencies in MHz. This
  // and frequency() convert on the way out.
  void width(const std::string& key, unsigned code) { put(key, static_cast<int64_t>(width_bits(code))); }
  void frequency(const std::string& key, unsigned code) { put(key, static_cast<int64_t>(frequency_mhz(code))); }

 private:
  std::ostringstream& out_;
  std::string indent_;
};

// Values 0 and 2 give "[0, 2]", and an empty vector gives "[]". The braces in unsigned{...} refuse
// element types that could lose value, such as signed ones.
template <class Number>
std::string number_list(const std::vector<Number>& numbers) {
  std::string text = "[";
  for (size_t i = 0; i < numbers.size(); ++i) text += (i ? ", " : "") + std::to_string(unsigned{numbers[i]});
  return text + "]";
}

// A negative value means that nothing was given. Zero is a code like the others, so the tests are
// for >= 0 and not for non-zero.
void write_start(Lines& l, int frequency, int width_in, int width_out) {
  if (frequency >= 0) l.frequency("frequency", static_cast<unsigned>(frequency));
  if (width_in >= 0) l.width("width_in", static_cast<unsigned>(width_in));
  if (width_out >= 0) l.width("width_out", static_cast<unsigned>(width_out));
}

// Decides whether a processor link gets a section at all. It has to cover each field
// write_processor can put there: a field written but not tested here would vanish when it is the
// sole one set.
bool described(const sim::ProcessorLinkSpec& s) {
  const sim::ProcessorLinkSpec cold;
  return s.max_width_in_code != cold.max_width_in_code || s.max_width_out_code != cold.max_width_out_code ||
         s.freq_cap != cold.freq_cap || s.type_flags >= 0 || s.start_frequency >= 0 || s.start_width_in >= 0 ||
         s.start_width_out >= 0 || s.ganged;
}

void write_northbridge(std::ostringstream& out, const sim::NbClockSpec& c) {
  const sim::NbClockSpec cold;
  const bool same = c.clock_value == cold.clock_value && c.divide == cold.divide && c.from_fuse == cold.from_fuse &&
                    c.fuse_value == cold.fuse_value && c.fuse_addend == cold.fuse_addend &&
                    c.addend_disabled == cold.addend_disabled;
  // With nothing changed, not even the header is written.
  if (same) return;
  Lines l(out, "  ");
  l.section("[processor.northbridge]");
  // Written whenever the section is, even if another field caused the section. The fields below
  // appear just when they are non-zero.
  l.put("clock", int64_t{c.clock_value});
  if (c.divide) l.put("divide", true);
  if (c.from_fuse) l.put("from_fuse", true);
  if (c.fuse_value) l.put("fuse_clock", int64_t{c.fuse_value});
  if (c.fuse_addend) l.put("fuse_addend", int64_t{c.fuse_addend});
  if (c.addend_disabled) l.put("addend_disabled", true);
}

void write_processor(std::ostringstream& out, const ProcessorDesc& p) {
  const sim::ProcessorSpec& s = p.params;
  const bool f10h = s.family == sim::Family::k10h;
  Lines l(out, "");
  l.section("[[processor]]");
  if (!p.name.empty()) l.put("name", quoted(p.name));
  l.put("family", std::string(f10h ? "\"10h\"" : "\"0Fh\""));
  if (s.model != sim::ProcessorSpec{}.model) l.put("model", int64_t{s.model});
  if (s.stepping) l.put("stepping", int64_t{s.stepping});
  l.put("cores", int64_t{s.cores});
  // Written for family 10h alone; on 0Fh a value here is dropped.
  if (f10h && s.disabled_cores) l.put_hex("disabled_cores", s.disabled_cores, 2);
  if (p.capacity != 8) l.put("capacity", int64_t{p.capacity});
  if (s.southbridge_link) l.put("southbridge_link", int64_t{s.southbridge_link});
  // Comes after the processor's own keys: once this header is open, a plain key would belong to
  // the northbridge table.
  write_northbridge(out, s.clock);
  // Goes over the links the family has, 0 to 2 on 0Fh and 0 to 7 on 10h, and ignores other entries
  // of the array.
  for (uint8_t link = 0; link < links_of(s.family); ++link) {
    const sim::ProcessorLinkSpec& ls = s.links[link];
    if (!described(ls)) continue;
    Lines k(out, "  ");
    k.section("[[processor.link]]");
    k.put("link", int64_t{link});
    const sim::ProcessorLinkSpec cold;
    if (ls.max_width_in_code != cold.max_width_in_code) k.width("max_width_in", ls.max_width_in_code);
    if (ls.max_width_out_code != cold.max_width_out_code) k.width("max_width_out", ls.max_width_out_code);
    if (ls.freq_cap) k.put_hex("frequencies", ls.freq_cap, 4);
    if (ls.type_flags >= 0) k.put_hex("type_flags", static_cast<uint64_t>(ls.type_flags), 2);
    if (ls.ganged) k.put("ganged", true);
    write_start(k, ls.start_frequency, ls.start_width_in, ls.start_width_out);
  }
}

// Compares each field with a default device and writes those that differ. The name, identification
// and switches must precede the link tables, or they would end up inside them.
void write_device(std::ostringstream& out, const DeviceDesc& d) {
  const sim::IoDeviceSpec& s = d.params;
  const sim::IoDeviceSpec cold;
  Lines l(out, "  ");
  l.section("[[chain.device]]");
  if (!d.name.empty()) l.put("name", quoted(d.name));
  // Vendor and device go out as one word, device in the high half: vendor 0xFAB5 with device
  // 0x0100 is the word 0x0100FAB5.
  if (s.id != cold.id) l.put_hex("id", s.id, 8);
  if (s.unit_count != cold.unit_count) l.put("unit_count", int64_t{s.unit_count});
  if (s.master_host_link != cold.master_host_link) l.put("master_host_link", int64_t{s.master_host_link});
  // The switches are written with their actual value instead of a fixed true, so one that is on by
  // default can be written as false.
  if (s.retry_mode != cold.retry_mode) l.put("retry_mode", s.retry_mode);
  if (s.gen3 != cold.gen3) l.put("gen3", s.gen3);
  if (s.capability_list != cold.capability_list) l.put("capability_list", s.capability_list);
  if (s.slave_block != cold.slave_block) l.put("slave_block", s.slave_block);
  if (s.unit_id_sticks != cold.unit_id_sticks) l.put("unit_id_sticks", s.unit_id_sticks);
  if (s.looping_list != cold.looping_list) l.put("looping_list", s.looping_list);
  if (s.leading_block != cold.leading_block) l.put("leading_block", s.leading_block);
  for (int link = 0; link < 2; ++link) {
    const sim::IoLinkSpec& ls = s.links[link];
    // Compared with the same link of the default device, since the two links need not start out
    // alike.
    const sim::IoLinkSpec& c = cold.links[link];
    const bool same = ls.max_width_in_code == c.max_width_in_code && ls.max_width_out_code == c.max_width_out_code &&
                      ls.freq_cap == c.freq_cap && ls.start_frequency < 0 && ls.start_width_in < 0 &&
                      ls.start_width_out < 0;
    if (same) continue;
    Lines k(out, "    ");
    // A plain table, not an array entry. It belongs to the [[chain.device]] written just above it.
    k.section("[chain.device.link" + std::to_string(link) + "]");
    if (ls.max_width_in_code != c.max_width_in_code) k.width("max_width_in", ls.max_width_in_code);
    if (ls.max_width_out_code != c.max_width_out_code) k.width("max_width_out", ls.max_width_out_code);
    if (ls.freq_cap != c.freq_cap) k.put_hex("frequencies", ls.freq_cap, 4);
    write_start(k, ls.start_frequency, ls.start_width_in, ls.start_width_out);
  }
}

std::string failure_name(sim::LinkFailure f) {
  // There is no default label, so a compiler that checks enum switches can point out an enumerator
  // without a name here. The return after the switch covers values outside the enumeration.
  switch (f) {
    case sim::LinkFailure::kNone:
      return "none";
    case sim::LinkFailure::kClears:
      return "clears";
    case sim::LinkFailure::kSticks:
      return "sticks";
    case sim::LinkFailure::kAppearsLater:
      return "appears-later";
    case sim::LinkFailure::kAfterWarmReset:
      return "after-warm-reset";
  }
  return "none";
}

// A topology graph as the reader's rows of "BBRR" cells.
std::string topology_rows(const std::vector<uint8_t>& graph) {
  // Byte 0 is the node count n, followed by n rows of n two-byte cells. An empty graph counts as
  // zero nodes and gives "[]".
  const int n = graph.empty() ? 0 : graph[0];
  std::string rows = "[";
  for (int a = 0; a < n; ++a) {
    std::string row;
    for (int b = 0; b < n; ++b) {
      // With n = 2, row 1, column 0 is cell 2, at bytes 5 and 6. The at() calls below throw on a
      // graph shorter than its count promises.
      const size_t cell = 1 + 2 * static_cast<size_t>(a * n + b);
      // The first byte is the high half, and substr(2) cuts off the 0x prefix. Bytes 0x01 and 0x10
      // give 0110.
      row += (b ? " " : "") + hex(static_cast<unsigned>(graph.at(cell) << 8 | graph.at(cell + 1)), 4).substr(2);
    }
    rows += (a ? ", " : "") + quoted(row);
  }
  return rows + "]";
}

void node_link(Lines& l, NodeLink e, const char* node = "node", const char* link = "link") {
  l.put(node, int64_t{e.node});
  l.put(link, int64_t{e.link});
}

void optional_far(Lines& l, const std::optional<NodeLink>& far) {
  if (far) node_link(l, *far, "far_node", "far_link");
}

template <class T>
void optional_width(Lines& l, const std::string& key, const std::optional<T>& bits) {
  // Tests for presence, not for zero, so a given 0 is written. The value goes out as held, without
  // the code conversion of Lines::width.
  if (bits) l.put(key, int64_t{*bits});
}

void optional_override(Lines& l, std::optional<uint8_t> in, std::optional<uint8_t> out_bits,
                       std::optional<uint8_t> code) {
  optional_width(l, "width_in", in);
  optional_width(l, "width_out", out_bits);
  if (code) l.put("frequency_code", int64_t{*code});
}

// Splits the flat byte list back into its two parts: pairs up to a 0xFF, then single bytes up to
// the next 0xFF. The bytes 0, 1, 32, 6, 255, 1, 6, 255 give assign = [[0, 1], [32, 6]] and an
// order of 1 and 6.
void write_device_list(Lines& l, const DeviceListPolicy& list) {
  std::string assign = "[", order = "[";
  size_t i = 0;
  // The terminator is looked for in the first byte of a pair only. The i + 1 bound keeps a lone
  // last byte from being read as a pair.
  for (; i + 1 < list.bytes.size() && list.bytes[i] != 0xFF; i += 2) {
    // The text starts as a single bracket, so a size above 1 means an entry is already there and a
    // comma is needed.
    assign += std::string(assign.size() > 1 ? ", " : "") + "[" + std::to_string(list.bytes[i]) + ", " +
              std::to_string(list.bytes[i + 1]) + "]";
  }
  // The first ++i steps over the 0xFF that ended the pairs. On an empty list it moves past the
  // end, and both parts come out as "[]".
  for (++i; i < list.bytes.size() && list.bytes[i] != 0xFF; ++i) {
    order += std::string(order.size() > 1 ? ", " : "") + hex(list.bytes[i], 2);
  }
  l.put("assign", assign + "]");
  l.put("order", order + "]");
}

// One section per policy, in the order the vectors hold them. Optional fields are written by
// presence, so node 0 is kept and an unset field stays absent, which for a matching field means
// that it matches anything.
void write_policies(std::ostringstream& out, const PlatformDesc& p) {
  Lines l(out, "  ");
  for (const NodeLink& s : p.skip_links) {
    l.section("[[platform.skip_link]]");
    node_link(l, s);
  }
  for (const BusOverride& b : p.bus_overrides) {
    l.section("[[platform.bus_override]]");
    node_link(l, b.chain);
    l.put_hex("secondary", b.secondary, 2);
    l.put_hex("subordinate", b.subordinate, 2);
  }
  for (const DeviceListPolicy& d : p.device_lists) {
    l.section("[[platform.device_list]]");
    node_link(l, d.chain);
    write_device_list(l, d);
  }
  for (const DeviceCapsPolicy& c : p.device_caps) {
    l.section("[[platform.device_caps]]");
    if (c.node) l.put("node", int64_t{*c.node});
    if (c.link) l.put("link", int64_t{*c.link});
    if (c.depth) l.put("depth", int64_t{*c.depth});
    if (c.device_link) l.put("device_link", int64_t{*c.device_link});
    if (c.id) l.put_hex("id", *c.id, 8);
    optional_width(l, "width_in", c.width_in);
    optional_width(l, "width_out", c.width_out);
    if (c.freq_cap) l.put_hex("frequencies", *c.freq_cap, 4);
  }
  for (const CpuLinkLimitPolicy& c : p.cpu_link_limits) {
    l.section("[[platform.cpu_link_limits]]");
    node_link(l, c.end);
    optional_far(l, c.far);
    optional_width(l, "width_out", c.width_out);
    optional_width(l, "width_in", c.width_in);
    if (c.freq_limit) l.put_hex("frequencies", *c.freq_limit, 4);
  }
  for (const IoLinkLimitPolicy& c : p.io_link_limits) {
    l.section("[[platform.io_link_limits]]");
    node_link(l, c.chain);
    if (c.depth) l.put("depth", int64_t{*c.depth});
    optional_width(l, "width_down", c.width_down);
    optional_width(l, "width_up", c.width_up);
    if (c.freq_limit) l.put_hex("frequencies", *c.freq_limit, 4);
  }
  for (const CpuPortOverride& o : p.cpu_port_overrides) {
    l.section("[[platform.cpu_port_override]]");
    node_link(l, o.port);
    optional_override(l, o.width_in, o.width_out, o.frequency_code);
  }
  for (const IoPortOverride& o : p.io_port_overrides) {
    l.section("[[platform.io_port_override]]");
    node_link(l, o.chain);
    if (o.depth) l.put("depth", int64_t{*o.depth});
    if (o.device_link) l.put("device_link", int64_t{*o.device_link});
    optional_override(l, o.width_in, o.width_out, o.frequency_code);
  }
  for (const SkipRegangPolicy& s : p.skip_regang) {
    l.section("[[platform.skip_regang]]");
    node_link(l, s.end);
    optional_far(l, s.far);
  }
  // Leaves the function when there is no host list, so a policy kind added below this line would
  // be skipped for such a platform.
  if (!p.host_topologies) return;
  for (const std::vector<uint8_t>& graph : p.topologies) {
    l.section("[[platform.topology]]");
    l.put("rows", topology_rows(graph));
  }
}

// The [platform] header is written even when all values are defaults.
void write_platform(std::ostringstream& out, const PlatformDesc& p) {
  const PlatformDesc cold;
  Lines l(out, "");
  l.section("[platform]");
  if (p.bus_start != cold.bus_start) l.put_hex("bus_start", p.bus_start, 2);
  if (p.bus_max != cold.bus_max) l.put_hex("bus_max", p.bus_max, 2);
  if (p.bus_increment != cold.bus_increment) l.put_hex("bus_increment", p.bus_increment, 2);
  if (p.on_event != cold.on_event) l.put("on_event", p.on_event);
  if (p.custom_traffic) l.put("custom_traffic", true);
  if (p.skip_all_regang) l.put("skip_all_regang", true);
  if (!p.custom_buffers.empty()) l.put("custom_buffers", number_list(p.custom_buffers));
  // An empty host list (no fabric matches it) has no section to write.
  if (p.host_topologies && p.topologies.empty()) l.put("topology", std::string("[]"));
  // Has to follow the plain keys: after a header such as [[platform.skip_link]], a key like
  // bus_max would become part of that entry.
  write_policies(out, p);
}

}  // namespace

std::string description_text(const MachineDescription& m, const std::string& comment) {
  std::ostringstream out;
  std::istringstream comment_lines(comment);
  // Each line of the comment gets its own mark, and a blank one becomes a bare "#" without a
  // trailing space. An empty comment writes nothing.
  for (std::string line; std::getline(comment_lines, line);) out << (line.empty() ? "#" : "# " + line) << "\n";
  Lines l(out, "");
  l.section("[machine]");
  l.put("name", quoted(m.name));
  if (!m.summary.empty()) l.put("summary", quoted(m.summary));
  // Position 0 is what the reader assumes when the key is absent, so it is left out.
  if (m.boot_position) l.put("boot", int64_t{m.boot_position});
  // Positions are not written anywhere: a processor's place in this sequence is its number, which
  // the links, chains and faults below refer to.
  for (const ProcessorDesc& p : m.processors) write_processor(out, p);
  for (const CoherentLinkDesc& c : m.coherent) {
    l.section("[[coherent]]");
    l.put("from", int64_t{c.a.position});
    l.put("from_link", int64_t{c.a.link});
    l.put("to", int64_t{c.b.position});
    l.put("to_link", int64_t{c.b.link});
  }
  for (const ChainDesc& c : m.chains) {
    l.section("[[chain]]");
    l.put("processor", int64_t{c.host.position});
    l.put("link", int64_t{c.host.link});
    // The devices directly follow their [[chain]] header, which ties them to it, and their order
    // is the chain order.
    for (const DeviceDesc& d : c.devices) write_device(out, d);
  }
  for (const LinkFaultDesc& f : m.faults) {
    l.section("[[fault]]");
    l.put("processor", int64_t{f.where.position});
    l.put("link", int64_t{f.where.link});
    if (f.failure != sim::LinkFailure::kNone) l.put("failure", quoted(failure_name(f.failure)));
    if (f.crc_errors) l.put("crc_errors", int64_t{f.crc_errors});
    if (f.end_of_chain) l.put("end_of_chain", true);
    if (f.transmitter_off) l.put("transmitter_off", true);
  }
  write_platform(out, m.platform);
  return out.str();
}

}  // namespace fabric_sim
