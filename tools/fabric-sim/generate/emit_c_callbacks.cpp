// The callbacks of the generated file: for each policy of the description's
// [platform], the C that does what the model's callback does in a run.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fabric-sim/description/names.h"
#include "fabric-sim/generate/emit_c_file.h"
#include "fabric-sim/run/trace.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace emit {

namespace {

// Return type, then type and name of each parameter. The generators below spell these parameter
// names inside the C text they build, so renaming one here without changing those strings leaves
// the generated function using an undeclared name.
const Signature kSkipLink{"uint8_t", {{"uint8_t", "node"}, {"uint8_t", "link"}}};
const Signature kBusOverride{
    "uint8_t", {{"uint8_t", "node"}, {"uint8_t", "link"}, {"uint8_t*", "secondary"}, {"uint8_t*", "subordinate"}}};
const Signature kDeviceList{"uint8_t", {{"uint8_t", "node"}, {"uint8_t", "link"}, {"const uint8_t**", "list"}}};
// Parameters up to device_link are what a rule can match on; the pointers are what it may change.
// Generators pass a pointer's bare name to the helpers, which add the "*" themselves.
const Signature kDeviceCaps{"void",
                            {{"uint8_t", "node"},
                             {"uint8_t", "link"},
                             {"uint8_t", "depth"},
                             {"uint32_t", "addr_top"},
                             {"uint32_t", "bus"},
                             {"uint32_t", "device"},
                             {"uint32_t", "id"},
                             {"uint8_t", "device_link"},
                             {"uint8_t*", "width_in"},
                             {"uint8_t*", "width_out"},
                             {"uint16_t*", "freq_cap"}}};
const Signature kCpuLinkLimits{"void",
                               {{"uint8_t", "node_a"},
                                {"uint8_t", "link_a"},
                                {"uint8_t", "node_b"},
                                {"uint8_t", "link_b"},
                                {"uint8_t*", "width_a_to_b"},
                                {"uint8_t*", "width_b_to_a"},
                                {"uint16_t*", "freq_limit"}}};
const Signature kIoLinkLimits{"void",
                              {{"uint8_t", "node"},
                               {"uint8_t", "link"},
                               {"uint8_t", "depth"},
                               {"uint8_t*", "width_a_to_b"},
                               {"uint8_t*", "width_b_to_a"},
                               {"uint16_t*", "freq_limit"}}};
const Signature kSkipRegang{
    "uint8_t", {{"uint8_t", "node_a"}, {"uint8_t", "link_a"}, {"uint8_t", "node_b"}, {"uint8_t", "link_b"}}};
const Signature kCustomTraffic{"uint8_t", {}};
const Signature kCustomBuffers{"uint8_t", {{"uint8_t", "node"}}};
const Signature kIoPortOverride{"void",
                                {{"uint8_t", "node"},
                                 {"uint8_t", "link"},
                                 {"uint8_t", "depth"},
                                 {"uint8_t", "device_link"},
                                 {"uint8_t*", "width_in"},
                                 {"uint8_t*", "width_out"},
                                 {"uint8_t*", "freq"}}};
const Signature kCpuPortOverride{"void",
                                 {{"uint8_t", "node"},
                                  {"uint8_t", "link"},
                                  {"uint8_t*", "width_in"},
                                  {"uint8_t*", "width_out"},
                                  {"uint8_t*", "freq"}}};
// Joins the terms with " && " and gives an empty string for no terms, which guarded takes as
// "always true".
std::string conjunction(const std::vector<std::string>& terms) {
  std::string text;
  for (const std::string& t : terms) text += (text.empty() ? "" : " && ") + t;
  return text;
}

// The value is printed in decimal, so equals("node", 3) gives "node == 3".
std::string equals(const std::string& param, unsigned value) { return param + " == " + std::to_string(value); }

// For node 1, link 2 and the plain parameter names this gives "node == 1 && link == 2". The
// parameter names are arguments because a link between processors has a node_a/link_a and a
// node_b/link_b end.
std::string at(const std::string& node_param, const std::string& link_param, NodeLink where) {
  return conjunction({equals(node_param, where.node), equals(link_param, where.link)});
}

// Statements under a condition: a one-line if for one statement, a block
// for more, the statements alone when the condition is always true.
void guarded(std::vector<std::string>& body, const std::string& condition, const std::vector<std::string>& statements) {
  // A rule that sets nothing leaves no trace in the generated function, not even an empty if.
  if (statements.empty()) return;
  if (condition.empty()) {
    body.insert(body.end(), statements.begin(), statements.end());
  } else if (statements.size() == 1) {
    // The statement may itself be an if, as lower writes them. That nests correctly only because
    // no else is ever added after this form.
    body.push_back("if (" + condition + ") " + statements.front());
  } else {
    body.push_back("if (" + condition + ") {");
    for (const std::string& s : statements) body.push_back("  " + s);
    body.push_back("}");
  }
}

// Callback widths are in bits. *value = min(*value, limit), as the model's policy lowers a width.
void lower(std::vector<std::string>& statements, const std::string& param, const std::optional<uint8_t>& limit) {
  // A limit of 8 on width_in becomes "if (*width_in > 8) *width_in = 8;". A value already at or
  // below the limit stays, so when several rules match, the smallest limit holds whatever their
  // order.
  if (!limit || *limit == 0xFF) return;  // nothing is above 0xFF
  const std::string value = std::to_string(*limit);
  statements.push_back("if (*" + param + " > " + value + ") *" + param + " = " + value + ";");
}

// Plain assignment, unlike lower: the value replaces what the module passed in whether it is
// higher or lower, and among matching rules the last one wins. An absent value writes no statement
// and so keeps the module's width.
void replace_width(std::vector<std::string>& statements, const std::string& param, const std::optional<uint8_t>& with) {
  if (with) statements.push_back("*" + param + " = " + std::to_string(*with) + ";");
}

// Takes a single frequency code, not a set of frequencies; the readable form goes into a trailing
// C comment.
void replace_frequency(std::vector<std::string>& statements, const std::string& param,
                       const std::optional<uint8_t>& code) {
  if (code) statements.push_back("*" + param + " = " + std::to_string(*code) + "; /* " + frequency_text(*code) + " */");
}

// The mask is ANDed in, so a rule can only take frequencies away and several matching rules leave
// the intersection of their sets. An absent mask writes nothing, while a mask of 0 is still
// written and clears every bit.
void restrict_frequencies(std::vector<std::string>& statements, const std::string& param,
                          const std::optional<uint16_t>& mask) {
  if (mask) statements.push_back("*" + param + " &= " + hex(*mask, 4) + "; /* " + frequency_set_text(*mask) + " */");
}

}  // namespace

// As with the other generators here, an absent policy emits no function at all. Otherwise each
// listed link gets its own test, and a link that matches none falls through to the final return 0.
void CFile::skip_link() {
  if (p_.skip_links.empty()) return;
  std::vector<std::string> body;
  for (const NodeLink& s : p_.skip_links) body.push_back("if (" + at("node", "link", s) + ") return 1;");
  body.push_back("return 0;");
  function("on_skip_link", kSkipLink, "the module leaves these links alone", body);
}

// The return 1 inside each block ends the callback, so when two rules name the same chain the
// first one decides. The outputs are written only on a match; return 0 leaves them untouched.
void CFile::bus_override() {
  if (p_.bus_overrides.empty()) return;
  std::vector<std::string> body;
  for (const BusOverride& o : p_.bus_overrides) {
    guarded(
        body, at("node", "link", o.chain),
        {"*secondary = " + hex(o.secondary, 2) + ";", "*subordinate = " + hex(o.subordinate, 2) + ";", "return 1;"});
  }
  body.push_back("return 0;");
  function("on_bus_override", kBusOverride, "these chains take the platform's bus numbers", body);
}

// Works in two places at once: each table goes straight to the output while the tests that refer
// to it collect in body. The function is written after the loop, so every table is declared before
// the C code that uses it.
void CFile::device_list() {
  if (p_.device_lists.empty()) return;
  std::vector<std::string> body;
  std::set<std::pair<uint8_t, uint8_t>> listed;
  for (const DeviceListPolicy& l : p_.device_lists) {
    // The first list of a chain is the one handed out; a later one could never be.
    if (!listed.insert({l.chain.node, l.chain.link}).second) continue;
    // The table's name is built from node and link alone, so skipping repeated chains above also
    // keeps the same array from being defined twice.
    const std::string table =
        name("device_list_node" + std::to_string(l.chain.node) + "_link" + std::to_string(l.chain.link));
    out_ << "\n/* The device list of the chain on node " << unsigned(l.chain.node) << " link " << unsigned(l.chain.link)
         << ": unit IDs, 0xFF, walk order, 0xFF. */\n";
    out_ << "static const uint8_t " << table << "[] = {";
    for (size_t i = 0; i < l.bytes.size(); ++i) out_ << (i ? ", " : "") << hex(l.bytes[i], 2);
    out_ << "};\n";
    guarded(body, at("node", "link", l.chain), {"*list = " + table + ";", "return 1;"});
  }
  body.push_back("return 0;");
  function("on_device_list", kDeviceList, "these chains are numbered from the platform's device lists", body);
}

// Matching rules don't return, so all of them apply in turn and a later one overwrites an earlier
// one. With a first rule that names no port and sets width_in to 8, and a second for node 0 that
// sets 16, ports on node 0 end at 16 and the others at 8.
void CFile::device_caps() {
  if (p_.device_caps.empty()) return;
  std::vector<std::string> body;
  for (const DeviceCapsPolicy& c : p_.device_caps) {
    // Each selector the rule leaves out widens the match. With none given, the condition is empty
    // and guarded writes the statements unconditionally.
    std::vector<std::string> terms;
    if (c.node) terms.push_back(equals("node", *c.node));
    if (c.link) terms.push_back(equals("link", *c.link));
    if (c.depth) terms.push_back(equals("depth", *c.depth));
    if (c.device_link) terms.push_back(equals("device_link", *c.device_link));
    if (c.id) terms.push_back("id == " + hex(*c.id, 8) + "u");
    std::vector<std::string> statements;
    replace_width(statements, "width_in", c.width_in);
    replace_width(statements, "width_out", c.width_out);
    if (c.freq_cap)
      statements.push_back("*freq_cap = " + hex(*c.freq_cap, 4) + "; /* " + frequency_set_text(*c.freq_cap) + " */");
    guarded(body, conjunction(terms), statements);
  }
  function("on_device_caps", kDeviceCaps, "what the board lets these IO device ports do, in rule order", body);
}

// Rules accumulate: widths take the minimum and frequency masks intersect, so the order of the
// rules does not change the result.
void CFile::cpu_link_limits() {
  if (p_.cpu_link_limits.empty()) return;
  std::vector<std::string> body;
  for (const CpuLinkLimitPolicy& l : p_.cpu_link_limits) {
    // The rule names one end; the module may name it as end a or as end b.
    auto from = [&](const char* near_node, const char* near_link, const char* far_node, const char* far_link) {
      // Without a far end, the rule holds for its near port whatever is on the other side.
      std::string condition = at(near_node, near_link, l.end);
      if (l.far) condition += " && " + at(far_node, far_link, *l.far);
      return condition;
    };
    // The rule's out and in are relative to its own end, so they swap when the module names that
    // end as b. With width_out 8 and width_in 16, from_a caps a_to_b at 8 and b_to_a at 16; from_b
    // caps b_to_a at 8 and a_to_b at 16.
    std::vector<std::string> from_a, from_b;
    lower(from_a, "width_a_to_b", l.width_out);
    lower(from_a, "width_b_to_a", l.width_in);
    restrict_frequencies(from_a, "freq_limit", l.freq_limit);
    lower(from_b, "width_b_to_a", l.width_out);
    lower(from_b, "width_a_to_b", l.width_in);
    restrict_frequencies(from_b, "freq_limit", l.freq_limit);
    // Both lists are built from the same three limits, so they are empty together and testing one
    // is enough.
    if (from_a.empty()) continue;
    // The braces are needed even for one statement: lower writes an if, and without them the else
    // below would bind to that inner if instead of to this condition.
    body.push_back("if (" + from("node_a", "link_a", "node_b", "link_b") + ") {");
    for (const std::string& s : from_a) body.push_back("  " + s);
    body.push_back("} else if (" + from("node_b", "link_b", "node_a", "link_a") + ") {");
    for (const std::string& s : from_b) body.push_back("  " + s);
    body.push_back("}");
  }
  function("on_cpu_link_limits", kCpuLinkLimits, "the board's limits of these links between processors", body);
}

// A rule without a depth applies at every depth of its chain. Down the chain is a_to_b and up is
// b_to_a, so end a is the side nearer the processor.
void CFile::io_link_limits() {
  if (p_.io_link_limits.empty()) return;
  std::vector<std::string> body;
  for (const IoLinkLimitPolicy& l : p_.io_link_limits) {
    std::string condition = at("node", "link", l.chain);
    if (l.depth) condition += " && " + equals("depth", *l.depth);
    std::vector<std::string> statements;
    lower(statements, "width_a_to_b", l.width_down);
    lower(statements, "width_b_to_a", l.width_up);
    restrict_frequencies(statements, "freq_limit", l.freq_limit);
    guarded(body, condition, statements);
  }
  function("on_io_link_limits", kIoLinkLimits, "the board's limits of these IO links", body);
}

// The setting for all pairs takes precedence: when it is on, the individual rules are not emitted,
// as nothing after an unconditional return 1 could run.
void CFile::skip_regang() {
  if (!p_.skip_all_regang && p_.skip_regang.empty()) return;
  std::vector<std::string> body;
  if (p_.skip_all_regang) {
    body.push_back("return 1;");
    function("on_skip_regang", kSkipRegang, "no sublink pair is ganged", body);
    return;
  }
  // The module names both ends by their link number with the sublink bit cleared.
  auto end = [](NodeLink e) { return NodeLink{e.node, static_cast<uint8_t>(e.link & 3)}; };
  // Each rule gives two tests, since the module may name the pair from either side. End node 0
  // link 5 with far end node 1 link 6 is reduced to links 1 and 2, then tested as a = 0/1, b = 1/2
  // and as b = 0/1, a = 1/2. Without a far end, only the near port has to match.
  for (const SkipRegangPolicy& s : p_.skip_regang) {
    std::string seen_as_a = at("node_a", "link_a", end(s.end));
    std::string seen_as_b = at("node_b", "link_b", end(s.end));
    if (s.far) {
      seen_as_a += " && " + at("node_b", "link_b", end(*s.far));
      seen_as_b += " && " + at("node_a", "link_a", end(*s.far));
    }
    body.push_back("if (" + seen_as_a + ") return 1;");
    body.push_back("if (" + seen_as_b + ") return 1;");
  }
  body.push_back("return 0;");
  function("on_skip_regang", kSkipRegang, "these sublink pairs stay apart", body);
}

void CFile::custom_traffic() {
  if (!p_.custom_traffic) return;
  function("on_custom_traffic", kCustomTraffic, "the platform programs traffic distribution itself", {"return 1;"});
}

namespace {

namespace nb = sim::nb_regs;

// The signature of a helper, not of a callback. All parameters are uint32_t, so the shifts that
// build the address are done in unsigned 32-bit arithmetic.
const Signature kNodeFields{
    "void",
    {{"uint32_t", "node"}, {"uint32_t", "function"}, {"uint32_t", "reg"}, {"uint32_t", "mask"}, {"uint32_t", "value"}}};

// The writer of the register values a platform that tunes buffers itself
// gives: a read-modify-write of a northbridge register through the platform
// functions, access for access as the model's platform makes it.
void write_node_fields_function(std::ostream& out, const std::string& fn) {
  // In the emitted helper, node 1, function 3, register 0x1DC gives address 0x8100CBDC:
  // 0x80000000, 1 << 24 for the high register bits, 0x19 << 11 for the device, 3 << 8 and 0xDC.
  // Only bits set in mask change; the others are written back as read, and value bits outside mask
  // are dropped. The MSR's earlier value is put back at the end, so bit 46 does not stay set
  // unless it already was.
  const std::string opening = "static void " + fn + "(";
  // The include is emitted together with the helper, so a generated file without register values
  // does not pull in the platform functions.
  out << "\n/* The platform's own register writes, made as the module makes its accesses: the address\n"
         " * into port 0xCF8 (register bits 11:8 in its bits 27:24), the data through 0xCFC, and a\n"
         " * register from 0x100 up with MSR 0xC001001F bit 46 set around it. */\n"
         "#include \"fabric/platform.h\"\n\n"
      << opening << parameter_list(kNodeFields, opening.size())
      << ") {\n"
         "  uint32_t address = 0x80000000u | ((reg >> 8) << 24) | ((0x18u + node) << 11) | (function << 8) |\n"
         "                     (reg & 0xFCu);\n"
         "  uint64_t saved = 0;\n"
         "  uint32_t word;\n"
         "  if (reg >= 0x100u) {\n"
         "    saved = platform_rdmsr(0xC001001Fu, 0);\n"
         "    platform_wrmsr(0xC001001Fu, saved | (1ull << 46));\n"
         "  }\n"
         "  platform_io_write32(0xCF8, address);\n"
         "  word = platform_io_read32(0xCFC);\n"
         "  platform_io_write32(0xCF8, address);\n"
         "  platform_io_write32(0xCFC, (word & ~mask) | (value & mask));\n"
         "  if (reg >= 0x100u) platform_wrmsr(0xC001001Fu, saved);\n"
         "}\n";
}

// The writes of one node's values, as the model's platform makes them: the
// allocation fields it names in one write of function 3 register 0xDC, then
// each link's buffer tuning register.
std::vector<std::string> custom_buffer_writes(const CustomBufferValues& v, const std::string& fn) {
  std::vector<std::string> writes;
  // Pushes two strings per register, a C comment and the call. guarded therefore sees at least two
  // statements and opens a block; with the one-line form the condition would be followed by the
  // comment alone.
  auto call = [&](uint16_t reg, uint32_t mask, uint32_t value) {
    writes.push_back("/* " + northbridge_register_name(3, reg) + " */");
    writes.push_back(fn + "(node, 3, " + hex(reg, 3) + ", " + hex(mask, 8) + "u, " + hex(value, 8) + "u);");
  };
  // With no allocation field named, the register is not accessed at all. Otherwise the mask limits
  // the write to the named fields.
  if (!v.allocation.empty()) call(nb::kLinkBufferAllocation, v.allocation_mask(), v.allocation_word());
  // The index in tuning is the link number and selects that link's register; the mask is the same
  // for every link.
  for (size_t link = 0; link < v.tuning.size(); ++link) {
    call(nb::per_link(nb::kLinkBufferTuning, static_cast<uint8_t>(link)), nb::kLinkBufferTuningFields, v.tuning[link]);
  }
  return writes;
}

}  // namespace

// The nodes in custom_buffers alone decide the return value; custom_buffer_values only adds
// register writes. With an empty node list nothing is emitted, whatever values are given.
void CFile::custom_buffers() {
  if (p_.custom_buffers.empty()) return;
  std::vector<std::string> body;
  if (!p_.custom_buffer_values.empty()) {
    // The helper goes to the output before the callback is written, because C needs it declared
    // before the calls in body.
    const std::string writer = name("write_node_fields");
    write_node_fields_function(out_, writer);
    for (const CustomBufferValues& v : p_.custom_buffer_values) {
      guarded(body, equals("node", v.node), custom_buffer_writes(v, writer));
    }
  }
  // These tests must follow the register writes: a return 1 placed earlier would leave the
  // callback before the node's values were written.
  for (uint8_t node : p_.custom_buffers) body.push_back("if (" + equals("node", node) + ") return 1;");
  body.push_back("return 0;");
  function("on_custom_buffers", kCustomBuffers, "the platform tunes these nodes' link buffers itself", body);
}

// Depth and device_link narrow the match only when given. Rules run in order without returning, so
// for a port matched twice the later rule's values stand, field by field: one that sets only the
// frequency keeps the widths of an earlier one.
void CFile::io_port_override() {
  if (p_.io_port_overrides.empty()) return;
  std::vector<std::string> body;
  for (const IoPortOverride& o : p_.io_port_overrides) {
    std::string condition = at("node", "link", o.chain);
    if (o.depth) condition += " && " + equals("depth", *o.depth);
    if (o.device_link) condition += " && " + equals("device_link", *o.device_link);
    std::vector<std::string> statements;
    replace_width(statements, "width_in", o.width_in);
    replace_width(statements, "width_out", o.width_out);
    replace_frequency(statements, "freq", o.frequency_code);
    guarded(body, condition, statements);
  }
  function("on_io_port_override", kIoPortOverride, "the platform's width and frequency for these IO device ports",
           body);
}

// Matches on the exact node and link, with no optional selectors. A rule that gives neither width
// nor frequency adds no statement, but the callback itself is still emitted.
void CFile::cpu_port_override() {
  if (p_.cpu_port_overrides.empty()) return;
  std::vector<std::string> body;
  for (const CpuPortOverride& o : p_.cpu_port_overrides) {
    std::vector<std::string> statements;
    replace_width(statements, "width_in", o.width_in);
    replace_width(statements, "width_out", o.width_out);
    replace_frequency(statements, "freq", o.frequency_code);
    guarded(body, at("node", "link", o.port), statements);
  }
  function("on_cpu_port_override", kCpuPortOverride, "the platform's width and frequency for these processor ports",
           body);
}

// The callback only forwards its arguments. The strings use the parameter names event_class, code
// and payload, so these must agree with kEvent. In the named form, the name is looked up from the
// code at the time of the call in the firmware.
void CFile::event() {
  if (!p_.on_event) return;
  if (o_.event_names) {
    function("on_event", kEvent, "every event goes to the firmware with its names",
             {std::string(kNamedEventFunction) + "(event_class, code, payload, fabric_event_name(code));"});
  } else {
    function("on_event", kEvent, "every event goes to the firmware",
             {std::string(kEventFunction) + "(event_class, code, payload);"});
  }
}

}  // namespace emit
}  // namespace fabric_sim
