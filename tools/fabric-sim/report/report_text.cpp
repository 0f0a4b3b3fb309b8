// The report for people: what the module was told, what it found, what it
// programmed, and at the end, where the eye lands, whether the result is sound.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "fabric-sim/description/names.h"
#include "fabric-sim/report/reports.h"
#include "fabric-sim/report/text_table.h"

namespace fabric_sim {
namespace {

// The column at which long text is wrapped. Callers that print a prefix on the first line subtract
// its length: kWidth - 2 goes with an indent of two spaces.
constexpr size_t kWidth = 100;
// The limit applies to each check separately.
constexpr size_t kProblemsShown = 10;

// Joins a number and a noun: 1 takes the singular, and other numbers, 0 included, take the plural.
// Without an explicit plural an "s" is added, so a noun such as "configuration access" must bring
// its own.
std::string counted(size_t n, const std::string& one, const std::string& many = "") {
  return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

// Puts a blank line before the title, which is what separates the sections; they print none at
// their end.
void heading(std::ostream& out, const std::string& title) { out << "\n" << title << "\n"; }

std::string processor_label(const ProcessorView& p) {
  return processor_name(p.position) + (p.name.empty() ? "" : " " + p.name);
}

void events_section(std::ostream& out, const RunResult& r) {
  heading(out, "Events (" + std::to_string(r.events.size()) + ", in the order the module posted them)");
  if (r.events.empty()) {
    // An empty list has two meanings, which on_event tells apart: nothing was posted, or the
    // platform has no callback to receive events.
    out << (r.on_event ? "  none\n" : "  none delivered: the platform provides no on_event\n");
    return;
  }
  TextTable t({"#", "class", "code", "event", "fields"});
  for (size_t i = 0; i < r.events.size(); ++i) {
    const Event& e = r.events[i];
    // Numbered from 1 for people.
    t.add({std::to_string(i + 1), e.class_name(), hex(e.code, 4), e.name(), e.fields_text()});
  }
  t.print(out);
}

// Joins the parts that apply with ", ", which is added only if something precedes it. A boot
// processor names its southbridge link first. "not reached" and "numbered, then dropped" exclude
// each other, because they test p.numbered in opposite ways. An ordinary processor that came up
// gets an empty cell.
std::string role_text(const ProcessorView& p) {
  std::string role = p.boot ? "boot, southbridge on " + link_name(p.southbridge_link, false) : "";
  if (!p.numbered) role += std::string(role.empty() ? "" : ", ") + "not reached";
  if (p.numbered && !p.came_up) role += std::string(role.empty() ? "" : ", ") + "numbered, then dropped";
  return role;
}

// "4 of 4 nodes came up"; "1 of 6 nodes came up; discovery numbered 6; EV_COH_UNMATCHED reduced the fabric to node 0".
std::string came_up_text(const RunResult& r) {
  // The first clause is always there; the others appear only if they add something. The numbered
  // count is left out when it equals the number of nodes that came up, so a full boot gets the
  // short form.
  std::string text = std::to_string(r.nodes_up()) + " of " + counted(r.processors.size(), "node") + " came up";
  if (r.nodes_found() != r.nodes_up()) text += "; discovery numbered " + std::to_string(r.nodes_found());
  if (!r.fabric_reduced_by.empty()) text += "; " + r.fabric_reduced_by + " reduced the fabric to node 0";
  return text;
}

void processors_section(std::ostream& out, const RunResult& r) {
  heading(out, "Processors (" + came_up_text(r) + ")");
  TextTable t({"position", "node", "family", "model", "stepping", "cores", "capacity", "role"});
  for (const ProcessorView& p : r.processors) {
    std::string cores = std::to_string(p.cores);
    // The mask of disabled cores is shown only if a bit is set. It is printed beside the core
    // count and is not subtracted from it.
    if (p.disabled_cores) cores += " (disabled " + hex(p.disabled_cores, 2) + ")";
    t.add({processor_label(p), p.numbered ? node_name(p.node) : "-", family_text(p.family), hex(p.model, 2),
           std::to_string(p.stepping), cores, counted(p.capacity, "node"), role_text(p)});
  }
  t.print(out);
  if (!r.unmatched.empty()) {
    std::string text = r.unmatched;
    // The enclosing test guarantees that a first character exists. The cast to unsigned char is
    // needed because toupper is undefined for negative values other than EOF, which a plain char
    // can hold. The text is a copy, as the result is const.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    out << "  " << wrap(text + ".", kWidth - 2, "  ") << "\n";
  }
}

void routes_section(std::ostream& out, const RunResult& r) {
  heading(out, wrap("Routing tables (for every node: the links that requests and responses to it leave on, and "
                    "those that its broadcasts are passed on; self: taken by this node)",
                    kWidth, ""));
  if (r.routes.empty()) {
    out << "  no processor has routing enabled\n";
    return;
  }
  for (const NodeRoutes& n : r.routes) {
    out << "  " << node_name(n.node) << " on " << processor_name(n.position) << "\n";
    TextTable t({"node", "requests to it", "responses to it", "its broadcasts"});
    for (const RouteView& e : n.entries) {
      // The node's own routes are passed along because link labels belong to the node whose table
      // this is: the same bit can have another label in the next table.
      t.add({node_name(e.target), route_text(e.request, n), route_text(e.response, n), route_text(e.broadcast, n)});
    }
    t.print(out, "    ");
  }
}

void chains_section(std::ostream& out, const RunResult& r) {
  heading(out, "IO chains");
  if (r.chains.empty()) {
    out << "  none\n";
    return;
  }
  for (const ChainView& c : r.chains) {
    // The sign of c.node is tested before the cast, since -1 cast to unsigned would become a huge
    // node number.
    std::string line = "  " + processor_name(c.position) + " " + c.link_name + " (host " +
                       (c.node < 0 ? std::string("not numbered") : node_name(static_cast<unsigned>(c.node))) + "): ";
    // The bus range is printed only with a map entry, as it has no meaning without one. The
    // secondary bus follows in either case.
    line += c.map_entry < 0 ? "no configuration map entry"
                            : "map entry " + std::to_string(c.map_entry) + ", buses " + hex(c.bus_base, 2) + "-" +
                                  hex(c.bus_limit, 2);
    line += ", link secondary bus " + hex(c.secondary_bus, 2);
    out << line << "\n";
    // Skips the table, so that a chain without devices does not get a bare header.
    if (c.devices.empty()) {
      out << "    no devices\n";
      continue;
    }
    TextTable t({"device", "name", "id (vendor:device)", "unit IDs", "upstream link"});
    // Three forms: a device that was not numbered shows 0 with the reason if one is known, a
    // device with at most one unit shows its ID, and a larger one shows its range. The last unit
    // is ID + count - 1, so unit ID 3 with 2 units reads "3-4".
    for (const DeviceView& d : c.devices) {
      std::string units =
          !d.numbered() ? "0 (not numbered" + (d.not_numbered_reason.empty() ? "" : ": " + d.not_numbered_reason) + ")"
          : d.unit_count <= 1 ? std::to_string(d.unit_id)
                              : std::to_string(d.unit_id) + "-" + std::to_string(d.unit_id + d.unit_count - 1);
      // Appended to whichever form was chosen above, to explain an ID of 0 that was intended.
      if (d.kept_at_zero) units += " (kept there by the platform's device list)";
      t.add({"D" + std::to_string(d.depth), d.name.empty() ? "-" : d.name, device_id_text(d.id), units,
             std::to_string(d.upstream_link)});
    }
    t.print(out, "    ");
  }
}

// "16 of 16", or "16 vs 8 !" when the two ends were left disagreeing; "(p)"
// when a platform limit decided it, "(o)" when a platform override set it.
std::string width_cell(unsigned sent, unsigned received, unsigned capable, Decider by) {
  // A width of 0 prints as "?", so that it is not read as a real width.
  auto bits = [](unsigned w) { return w == 0 ? std::string("?") : std::to_string(w); };
  // Disagreement is tested first and hides both the capability and the mark: neither helps while
  // the two ends hold different widths.
  if (sent != received) return bits(sent) + " vs " + bits(received) + " !";
  const char* mark = by == Decider::kPlatformLimit ? " (p)" : by == Decider::kPlatformOverride ? " (o)" : "";
  return bits(sent) + " of " + bits(capable) + mark;
}

// "2000 of 2600 MHz": the chosen frequency of the highest both ends may use,
// as the module sees them (a processor's without bit 15, within the
// northbridges' limit).
std::string frequency_cell(const LinkView& l) {
  // The order of the tests matters. Disagreeing ends come first, then a platform decision, and
  // only a frequency that the ends themselves settled is compared with the highest they share.
  if (l.a.frequency != l.b.frequency)
    return frequency_text(l.a.frequency) + " vs " + frequency_text(l.b.frequency) + " !";
  if (l.frequency_by == Decider::kPlatformLimit) return frequency_text(l.a.frequency) + ", capped by the platform";
  if (l.frequency_by == Decider::kPlatformOverride) return frequency_text(l.a.frequency) + ", set by the platform";
  const int capable = highest_frequency_code(l.common_frequencies());
  // A negative code means that the two masks have no frequency in common, so there is nothing to
  // compare with. Returning here also keeps the casts below from seeing a negative value.
  if (capable < 0) return frequency_text(l.a.frequency) + " of none";
  const unsigned chosen = frequency_mhz(l.a.frequency), most = frequency_mhz(static_cast<unsigned>(capable));
  // A code without a value in MHz gives 0. Both codes are then printed through frequency_text, as
  // "0 of 2600 MHz" would mislead.
  if (chosen == 0 || most == 0)
    return frequency_text(l.a.frequency) + " of " + frequency_text(static_cast<unsigned>(capable));
  return std::to_string(chosen) + " of " + std::to_string(most) + " MHz";
}

// "P1 L1 and P3 L0: a Link Failure that does not clear"; causes that differ are given end by end.
std::string left_alone_text(const LinkView& l) {
  // The list must not be empty, because front() is called on it below; links_section calls this
  // only for links that were left alone. With a single entry the test is trivially true.
  const bool one_cause = std::all_of(l.left_alone.begin(), l.left_alone.end(),
                                     [&](const LeftAloneEnd& e) { return e.cause == l.left_alone.front().cause; });
  std::string text;
  for (size_t i = 0; i < l.left_alone.size(); ++i) {
    const LeftAloneEnd& e = l.left_alone[i];
    // With one shared cause only the ends are collected here, joined by " and ", and the cause is
    // added once at the end. With different causes each end carries its own, separated by "; ".
    text += (i == 0 ? "" : one_cause ? " and " : "; ") + e.end + (one_cause ? "" : " " + cause_text(e.cause));
  }
  if (!one_cause) return text;
  // "both ends" replaces the two labels only if the entries are exactly end A and then end B. The
  // caller has already printed those labels, so repeating them would add nothing. A single entry,
  // or another order, keeps the labels.
  const bool both_ends =
      l.left_alone.size() == 2 && l.left_alone[0].end == l.a.label && l.left_alone[1].end == l.b.label;
  return (both_ends ? "both ends" : text) + ": " + cause_text(l.left_alone.front().cause);
}

// "-" marks an IO link, for which ganging is not reported, while "no" is the answer for a coherent
// link.
std::string ganged_cell(const LinkView& l) {
  if (l.ganged) return "yes, both sublinks";
  return l.coherent ? "no" : "-";
}

void links_section(std::ostream& out, const RunResult& r) {
  heading(out, "Links (chosen of capable; A>B is what end A transmits)");
  if (r.links.empty()) {
    out << "  none\n";
    return;
  }
  TextTable t({"end A", "end B", "width A>B", "width B>A", "frequency", "ganged"});
  // These flags record which notations occur in the table, so that the legend explains only those.
  bool any_device = false, any_platform_width = false;
  std::vector<std::string> left_alone;
  for (const LinkView& l : r.links) {
    // Set before the test for links left alone, because their rows print device labels too and
    // need the legend.
    any_device = any_device || l.b.depth >= 0;
    // A link left alone gets a row without widths. The cause is too long for a cell, so it is kept
    // in left_alone and printed below the table in the same order.
    if (!l.left_alone.empty()) {
      t.add({l.a.label, l.b.label, "-", "-", "left alone", ganged_cell(l)});
      left_alone.push_back(l.a.label + " - " + l.b.label + ", " + left_alone_text(l));
      continue;
    }
    // Reached only by rows that print widths, since only those can carry a (p) or (o) mark.
    // Anything but kEnds counts as a decision of the platform.
    any_platform_width = any_platform_width || l.width_ab_by != Decider::kEnds || l.width_ba_by != Decider::kEnds;
    t.add({l.a.label, l.b.label, width_cell(l.a.width_out, l.b.width_in, l.width_cap_ab(), l.width_ab_by),
           width_cell(l.b.width_out, l.a.width_in, l.width_cap_ba(), l.width_ba_by), frequency_cell(l),
           ganged_cell(l)});
  }
  t.print(out);
  std::string legend = "Px Ly.s: processor x, link y, sublink s;";
  if (any_device) legend += " Px Ly Dn.k: device n of the chain on Px Ly (0 nearest), its link k;";
  if (any_platform_width) legend += " (p): limited by the platform, (o): set by a platform override;";
  out << "  " << wrap(legend + " !: the two ends disagree", kWidth - 2, "  ") << "\n";
  // 14 is the length of "  left alone: ", so the first line ends at the same column as other
  // wrapped text.
  for (const std::string& line : left_alone) out << "  left alone: " << wrap(line, kWidth - 14, "    ") << "\n";
}

std::string buffer_counts_text(const BufferCounts& c) {
  // The format has seven separator characters, which leaves room for eight digits per count in 64
  // bytes. snprintf would cut longer text and not write past the array.
  char text[64];
  std::snprintf(text, sizeof text, "%u/%u/%u/%u, %u/%u/%u", c.request, c.posted, c.response, c.probe, c.request_data,
                c.posted_data, c.response_data);
  return text;
}

// Prints three fields of the register: bits 7:0, 15:14 and 23:16, in the order the column header
// names them. For example, 0x00128034 gives 0x34, 2 and 0x12. Bits 13:8 and 31:24 are not shown.
std::string tuning_text(uint32_t tuning) {
  return hex(tuning & 0xFF, 2) + " " + std::to_string((tuning >> 14) & 3) + " " + hex((tuning >> 16) & 0xFF, 2);
}

void tuning_section(std::ostream& out, const RunResult& r) {
  heading(out, "Traffic distribution and buffers");
  bool distributed = false;
  for (const TrafficView& t : r.traffic) {
    const uint32_t links = t.spread_links();
    // A register of 0 means that this node distributes nothing. It prints no line and leaves
    // "distributed" unset, so the general remark below appears if no node has a value.
    if (t.distribution == 0) continue;
    distributed = true;
    std::string names;
    // Bit l is link l here, with no bit for the node itself: 0x06 names links 1 and 2.
    for (unsigned l = 0; l < 8; ++l) {
      if (links & (1u << l)) names += (names.empty() ? "" : " ") + link_name(l, false);
    }
    const uint32_t other = t.other_node();
    // The raw value stands beside its decoded parts, so that the sentence can be checked against
    // the register. The low three bits print as 111b when all are set and in hex otherwise.
    out << "  " << node_name(t.node) << " spreads its traffic to " << node_name(other) << " over "
        << (names.empty() ? "no link" : names) << " (0x164 " << hex(t.distribution, 8) << ": links " << hex(links, 2)
        << ", other node " << other << ", bits 2:0 "
        << ((t.distribution & 7) == 7 ? "111b" : hex(t.distribution & 7, 1)) << ")\n";
  }
  // Only the boot processor's family is looked at; it stands for the whole machine.
  const bool family_0fh = std::any_of(r.processors.begin(), r.processors.end(),
                                      [](const ProcessorView& p) { return p.boot && p.family == sim::Family::k0Fh; });
  // The remark depends on the family: two nodes of family 0Fh are sent to the routing tables,
  // where their sharing shows, and other cases get the general condition.
  if (!distributed) {
    out << (family_0fh && r.nodes_up() == 2
                ? "  family 0Fh moves the responses between the two nodes onto a second link: see the routing tables\n"
                : "  traffic is not distributed (only two nodes joined by two or more links share it)\n");
  }
  if (r.buffers.empty()) return;
  // The counts column appears only if some link has counts that are not 0. The same flag must
  // steer the header and the row below, or the cells would shift against their headers.
  const bool counts =
      std::any_of(r.buffers.begin(), r.buffers.end(), [](const BufferView& b) { return b.counts != 0; });
  const bool tuning = std::any_of(r.buffers.begin(), r.buffers.end(), [](const BufferView& b) { return b.has_tuning; });
  std::vector<std::string> headers = {"node", "link"};
  if (counts) headers.push_back("buffers: request/posted/response/probe, data request/posted/response");
  // One header serves the whole column and is chosen by whether any link has a tuning value. Each
  // row still decides for itself: tuning first, then allocation, then "-".
  headers.push_back(tuning ? "buffer tuning F3 0x148 (7:0 15:14 23:16)" : "buffer allocation F3 0xDC");
  TextTable t(headers);
  for (const BufferView& b : r.buffers) {
    std::vector<std::string> row = {node_name(b.node), b.link_name};
    if (counts) row.push_back(buffer_counts_text(b.counts_decoded()));
    row.push_back(b.has_tuning ? tuning_text(b.tuning) : b.has_allocation ? hex(b.allocation, 2) : "-");
    t.add(row);
  }
  t.print(out);
}

void callbacks_section(std::ostream& out, const RunResult& r) {
  heading(out, "Platform callbacks called");
  if (r.callback_calls.empty()) {
    out << "  none\n";
    return;
  }
  std::string text;
  // Prints each callback with its number of calls, in the order the container yields them.
  for (const auto& [name, count] : r.callback_calls) {
    text += (text.empty() ? "" : ", ") + name + " x" + std::to_string(count);
  }
  out << "  " << wrap(text, kWidth - 2, "  ") << "\n";
}

void cost_section(std::ostream& out, const RunResult& r) {
  const sim::AccessCounts& c = r.cost;
  // The reads and writes stand in the heading, so the table's total is larger than the sum of its
  // other columns when configuration accesses were made: platform_calls() is the total of the
  // whole cost.
  heading(out, "Platform calls (" + counted(c.config_accesses(), "configuration access", "configuration accesses") +
                   ": " + std::to_string(c.config_reads) + " read, " + std::to_string(c.config_writes) + " written)");
  TextTable t({"CPUID", "rdmsr", "wrmsr", "port writes", "port reads", "total"});
  t.add({std::to_string(c.cpuid), std::to_string(c.rdmsr), std::to_string(c.wrmsr), std::to_string(c.port_writes),
         std::to_string(c.port_reads), std::to_string(c.platform_calls())});
  t.print(out);
}

// What Linux reads from the result at boot; a rule it breaks is a problem
// of the "kernel view" check below.
void kernel_section(std::ostream& out, const RunResult& r) {
  const dump::KernelView& k = r.kernel;
  heading(out, "Kernel's view (what Linux derives from the result at boot)");
  // The braces convert to unsigned, because a byte-sized integer would be streamed as a character
  // and not as a number.
  out << "  " << counted(k.node_count, "node") << " (N0 F0 0x60 bits 7:4, plus one), "
      << counted(k.northbridges, "northbridge") << " on bus 0, southbridge on node " << unsigned{k.southbridge_node}
      << " link " << unsigned{k.southbridge_link} << "\n";
  if (k.lines.empty()) out << "  no PCI root bus: node 0's configuration maps name none the kernel takes\n";
  for (const std::string& line : k.lines) out << "  " << line << "\n";
}

void check_lines(std::ostream& out, const sim::CheckResult& c) {
  std::string name = c.name;
  // Pads the name to 12 columns so that the results line up. The max keeps a longer name whole, as
  // resize would otherwise cut it. "kernel view" has 11 characters and gets one space.
  name.resize(std::max<size_t>(name.size(), 12), ' ');
  out << "  " << name << "  "
      << (c.ok() ? "ok"
                 : "FAIL, " + std::to_string(c.problems.size()) + " problem" + (c.problems.size() == 1 ? "" : "s"))
      << "\n";
  // Stops at the limit, and the line after the loop tells how many were left out: 13 problems
  // print ten and then "... and 3 more".
  for (size_t i = 0; i < c.problems.size() && i < kProblemsShown; ++i) {
    out << "    - " << wrap(c.problems[i], kWidth - 6, "      ") << "\n";
  }
  if (c.problems.size() > kProblemsShown) {
    out << "    ... and " << c.problems.size() - kProblemsShown << " more (every one is in --json)\n";
  }
}

// The dependencies line imitates the layout of check_lines: its name has exactly 12 characters,
// and two spaces on either side make the 16 columns by which its text is narrowed and indented.
void checks_section(std::ostream& out, const RunResult& r) {
  heading(out, "Checks");
  for (const sim::CheckResult& c : r.checks) check_lines(out, c);
  // A property of the routes, not a check the run fails.
  out << "  dependencies  "
      << wrap(sim::verdict_text(r.dependencies) + " (told, not checked)", kWidth - 16, std::string(16, ' ')) << "\n";
}

}  // namespace

// Only k0Fh is tested, so a new value of the enum would read "10h" until it is added here. The
// JSON and Graphviz reports use this text too.
std::string family_text(sim::Family family) { return family == sim::Family::k0Fh ? "0Fh" : "10h"; }

// Vendor first, although it is the low half of the value: 0x12345678 prints "5678:1234". That is
// nine characters and the terminator, which fit in the 16 bytes.
std::string device_id_text(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", id & 0xFFFF, id >> 16);
  return text;
}

// Bit 0 is the node itself and bit l + 1 is link l, hence 2u << l. So 0x05 reads "self" followed
// by the label of link 1. A link beyond the node's list of labels falls back to its plain name,
// which also keeps the index in range.
std::string route_text(uint32_t links, const NodeRoutes& routes) {
  if (links == 0) return "none";
  std::string text = (links & 1) ? "self" : "";
  for (unsigned l = 0; l < 8; ++l) {
    if ((links & (2u << l)) == 0) continue;
    text += (text.empty() ? "" : " ") + (l < routes.link_labels.size() ? routes.link_labels[l] : link_name(l, false));
  }
  return text;
}

// "clean", "clean checks, but incomplete" or "NOT CLEAN, 1 check failed".
std::string verdict_word(const RunResult& r) {
  // A failed check outranks an incomplete run: completeness is mentioned only when no check
  // failed.
  size_t failed = 0;
  for (const sim::CheckResult& c : r.checks) failed += c.ok() ? 0 : 1;
  if (failed) return "NOT CLEAN, " + counted(failed, "check") + " failed";
  return r.complete() ? "clean" : "clean checks, but incomplete";
}

// "3 IO devices", or "1 of 3 IO devices numbered" when some were not.
std::string numbered_text(size_t numbered, size_t all, const std::string& one, const std::string& all_text) {
  // Equal numbers give the short form, also for 0 of 0. Otherwise counted() makes the plural from
  // the total, so all_text must be a singular whose plural takes an "s".
  if (numbered == all) return counted(all, one);
  return std::to_string(numbered) + " of " + counted(all, all_text) + " numbered";
}

namespace {

// "(4 of 4 nodes, 3 IO devices, 7 links, 5 events, 1209 configuration accesses)"
std::string counts_text(const RunResult& r) {
  // Used for the number in brackets after the link count, which is left out when it is 0. The link
  // count itself includes those links.
  const size_t left_alone = r.links_left_alone();
  return "(" + std::to_string(r.nodes_up()) + " of " + counted(r.processors.size(), "node") + ", " +
         numbered_text(r.devices_numbered(), r.io_devices(), "IO device", "IO device") + ", " +
         counted(r.links.size(), "link") + (left_alone ? " (" + std::to_string(left_alone) + " left alone)" : "") +
         ", " + counted(r.events.size(), "event") + ", " +
         counted(r.config_accesses, "configuration access", "configuration accesses") + ")";
}

// The second boot's verdict: its own checks and the convergence check.
std::string second_boot_verdict(const RunResult& r) {
  // The caller must have tested r.second_boot, as it is dereferenced here. The convergence result
  // belongs to the first run's object, because it compares the two boots.
  const RunResult& second = *r.second_boot;
  if (r.convergence.ok()) return verdict_word(second) + ", converged " + counts_text(second);
  // A second boot that is clean by itself but did not converge must not be reported as clean, so
  // it gets a plain "NOT CLEAN". Otherwise verdict_word supplies the wording.
  const std::string word = second.clean() ? "NOT CLEAN" : verdict_word(second);
  return word + ", did not converge (" + counted(r.convergence.problems.size(), "difference") + ") " +
         counts_text(second);
}

void second_boot_sections(std::ostream& out, const RunResult& r) {
  const RunResult& second = *r.second_boot;
  out << "\n"
      << wrap(
             "Second boot, after a warm reset (the widths and frequencies the first boot programmed now run; "
             "routes, node IDs, maps, bus numbers and unit IDs are back at their reset values)",
             kWidth, "")
      << "\n";
  // The same section functions as for the first boot, given the second result. Routes, chains,
  // buffers and costs are not printed again.
  events_section(out, second);
  links_section(out, second);
  kernel_section(out, second);
  checks_section(out, second);
  heading(out, wrap("Convergence (the second boot programs what the links already run at, and ends with the first "
                    "boot's nodes, routes, maps, bus numbers and unit IDs)",
                    kWidth, ""));
  // Taken from r and not from second, since the comparison is stored with the first boot.
  check_lines(out, r.convergence);
}

}  // namespace

// With "named" each line starts with the machine's name, so that verdicts of several machines can
// be told apart in a list; without it the line starts with "Verdict". A second line follows only
// if there was a second boot.
void write_verdict(std::ostream& out, const RunResult& r, bool named) {
  out << (named ? r.machine + ": " : "Verdict: ") << verdict_word(r) << " " << counts_text(r) << "\n";
  if (r.second_boot) {
    out << (named ? r.machine + " " : "Verdict ") << "after a warm reset: " << second_boot_verdict(r) << "\n";
  }
}

void write_text_report(std::ostream& out, const RunResult& r) {
  out << "fabric-sim: " << r.machine << " (" << r.file << ")\n";
  if (!r.summary.empty()) out << wrap(r.summary, kWidth, "") << "\n";
  events_section(out, r);
  processors_section(out, r);
  routes_section(out, r);
  chains_section(out, r);
  links_section(out, r);
  tuning_section(out, r);
  callbacks_section(out, r);
  cost_section(out, r);
  kernel_section(out, r);
  checks_section(out, r);
  // The second boot comes after the first boot's checks and before the verdict, which covers both
  // and has to stay last.
  if (r.second_boot) second_boot_sections(out, r);
  out << "\n";
  write_verdict(out, r);
}

// Writes a Markdown table with one row per run, in the order given. The header, the alignment line
// and the rows each have ten columns and must change together. An empty list leaves a table with
// only its header.
void write_cost_table(std::ostream& out, const std::vector<RunResult>& runs) {
  out << "| machine | processors | IO devices | configuration accesses | CPUID | rdmsr | wrmsr | port writes | port "
         "reads "
         "| total platform calls |\n";
  out << "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
  for (const RunResult& r : runs) {
    const sim::AccessCounts& c = r.cost;
    out << "| " << r.machine << " | " << r.processors.size() << " | " << r.io_devices() << " | " << c.config_accesses()
        << " | " << c.cpuid << " | " << c.rdmsr << " | " << c.wrmsr << " | " << c.port_writes << " | " << c.port_reads
        << " | " << c.platform_calls() << " |\n";
  }
}

}  // namespace fabric_sim
