/*
 * Reads a board description, prints its errors, and for one without errors looks for mistakes that
 * still parse. description_warnings runs the machine once to learn which node number each
 * processor received, then passes the description, that run and the parsed TOML to separate
 * checks. They all append to one Warnings list, which looks up source lines by key path. The list
 * is taken and sorted by line only after the last check, so the order of the checks matters only
 * between warnings of one line. check_description wraps this: errors end it early, otherwise
 * warnings go to `err` and one summary line to `out`.
 */
#include "fabric-sim/run/check.h"

#include <toml++/toml.h>

#include <algorithm>
#include <set>

#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/run/northbridge.h"
#include "fabric-sim/run/run.h"

namespace fabric_sim {
namespace {

// Handed to description_errors as its limit; a list that reaches it is closed with "stopped after"
// instead of a plain count.
constexpr size_t kErrorLimit = 20;
// What a processor link's capability may hold: the link frequency codes the
// processor families define (family 10h 200 to 2600 MHz without 300 and 500;
// family 0Fh a part of them), and bit 15, which every processor link reports
// and which names no frequency.
constexpr uint16_t kProcessorFrequencies = 0x7FF5 | kProcessorCapabilityBit15;
// The only bit reported for masks outside processor links, where 300 and 500 MHz are accepted.
constexpr uint16_t kReservedFrequency = 0x8000;  // code 15

// ---- what the policies name ----

// The board as the policies see it: node numbers from a run of the module.
class Board {
 public:
  // Processors the run did not number are left out of the map, so has_node is false for them and a
  // policy naming such a node gets a warning.
  Board(const MachineDescription& m, const RunResult& run) : m_(m) {
    for (const ProcessorView& p : run.processors) {
      if (p.numbered) position_of_[p.node] = p.position;
    }
  }
  bool has_node(uint8_t node) const { return position_of_.count(node) != 0; }
  // The map's at() throws std::out_of_range for an unknown node, so has_node must be asked first.
  // The same holds for family() and is(), which come through here.
  int position(uint8_t node) const { return position_of_.at(node); }
  // A processor link joined to another processor (either sublink of it, as the module names ganged links).
  bool coherent_end(NodeLink e) const {
    // Must come before is(), which looks up the node's position and would throw for an unnumbered
    // one.
    if (!has_node(e.node)) return false;
    return std::any_of(m_.coherent.begin(), m_.coherent.end(),
                       [&](const CoherentLinkDesc& c) { return is(c.a, e) || is(c.b, e); });
  }
  // Returns a pointer into the description's own chains, or null when the node is not numbered or
  // no chain hangs there. The link number must match exactly; unlike coherent_end, nothing is done
  // here to match sublinks.
  const ChainDesc* chain(NodeLink e) const {
    if (!has_node(e.node)) return nullptr;
    for (const ChainDesc& c : m_.chains) {
      if (c.host.position == position(e.node) && c.host.link == e.link) return &c;
    }
    return nullptr;
  }
  // The node test must stay first: family() throws for a node that is not numbered.
  bool link_exists(NodeLink e) const { return has_node(e.node) && e.link < links_of(family(e.node)); }
  sim::Family family(uint8_t node) const { return m_.processors.at(static_cast<size_t>(position(node))).params.family; }

 private:
  bool is(LinkEnd end, NodeLink e) const {
    // The described link matches by its own number or with the sublink bit cleared. A link
    // described at 5 is found as 5 and as 1 (5 & 3 = 1), but one described at 1 is not found as 5.
    return end.position == position(e.node) && (end.link == e.link || (end.link & 3) == e.link);
  }
  // Held by reference, so the description must outlive this object and the chain pointers it hands
  // out.
  const MachineDescription& m_;
  std::map<uint8_t, int> position_of_;
};

std::string node_link_text(NodeLink e) { return node_name(e.node) + " " + link_name(e.link, e.link >= 4); }

// The warnings found, each with the line of what it names: given, or that of
// the key path ("platform.skip_link[0]") in the description.
class Warnings {
 public:
  // Keeps a reference to the parsed table, which must live as long as the collector because add()
  // searches it.
  explicit Warnings(const toml::table& root) : root_(root) {}
  void add(const std::string& key, const std::string& text) { list_.push_back({line_of(key), key, text}); }
  // For callers that already know the line, because the description recorded it or they hold the
  // TOML node itself.
  void add(int line, const std::string& key, const std::string& text) { list_.push_back({line, key, text}); }
  // Moves the list out, so it is called once, after the last check has added its warnings.
  std::vector<CheckWarning> take() { return std::move(list_); }

 private:
  int line_of(const std::string& key) const {
    const toml::node* node = root_.at_path(key).node();
    return node ? static_cast<int>(node->source().begin.line) : 0;
  }
  const toml::table& root_;
  std::vector<CheckWarning> list_;
};

// Builds the path under which Warnings finds the entry's line: ("skip_link", 2) gives
// "platform.skip_link[2]". This gives the right line only while the parsed vectors keep the order
// of the TOML arrays.
std::string indexed(const std::string& section, size_t i) {
  return "platform." + section + "[" + std::to_string(i) + "]";
}

// The helpers build on each other, and each goes on only if the step before it found nothing
// wrong: node numbered, link present, link joined to a processor. One wrong end therefore gives
// one warning and not three.
void check_named_nodes(const Board& b, const PlatformDesc& p, Warnings& w) {
  auto no_node = [&](const std::string& key, uint8_t node) {
    if (!b.has_node(node))
      w.add(key, "names node " + std::to_string(node) + ", which the module does not number on this board");
  };
  auto processor_link = [&](const std::string& key, NodeLink e) {
    no_node(key, e.node);
    if (b.has_node(e.node) && !b.link_exists(e))
      w.add(key, "names " + node_link_text(e) + ", a link the processor does not have");
  };
  auto coherent = [&](const std::string& key, NodeLink e) {
    processor_link(key, e);
    if (b.link_exists(e) && !b.coherent_end(e))
      w.add(key, "names " + node_link_text(e) + ", which joins no other processor");
  };
  auto chain = [&](const std::string& key, NodeLink e, std::optional<uint8_t> depth) {
    no_node(key, e.node);
    // The missing node has been reported by the line above, so the chain is not reported as well.
    if (!b.has_node(e.node)) return;
    const ChainDesc* c = b.chain(e);
    if (!c) {
      w.add(key, "names the chain on " + node_link_text(e) + ", which the board does not have");
    } else if (depth && *depth >= c->devices.size()) {
      // Depths count from 0: a chain of 2 devices has depths 0 and 1, so depth 2 is the first to
      // be reported.
      w.add(key, "names depth " + std::to_string(*depth) + " of the chain on " + node_link_text(e) + ", which has " +
                     count_of(c->devices.size(), "device"));
    }
  };
  for (size_t i = 0; i < p.skip_links.size(); ++i) processor_link(indexed("skip_link", i), p.skip_links[i]);
  for (size_t i = 0; i < p.cpu_link_limits.size(); ++i) {
    coherent(indexed("cpu_link_limits", i), p.cpu_link_limits[i].end);
    // The far end is optional, since without it the policy holds whatever the other end is. Both
    // ends are reported under the entry's one key.
    if (p.cpu_link_limits[i].far) coherent(indexed("cpu_link_limits", i), *p.cpu_link_limits[i].far);
  }
  for (size_t i = 0; i < p.skip_regang.size(); ++i) {
    coherent(indexed("skip_regang", i), p.skip_regang[i].end);
    if (p.skip_regang[i].far) coherent(indexed("skip_regang", i), *p.skip_regang[i].far);
  }
  for (size_t i = 0; i < p.cpu_port_overrides.size(); ++i) {
    const NodeLink e = p.cpu_port_overrides[i].port;
    processor_link(indexed("cpu_port_override", i), e);
    // A port override may sit on a link to a processor or on one that hosts a chain, so the
    // stricter `coherent` helper does not fit; only a link with neither is reported.
    if (b.link_exists(e) && !b.coherent_end(e) && !b.chain(e))
      w.add(indexed("cpu_port_override", i), "names " + node_link_text(e) + ", which leads nowhere");
  }
  for (size_t i = 0; i < p.io_link_limits.size(); ++i)
    chain(indexed("io_link_limits", i), p.io_link_limits[i].chain, p.io_link_limits[i].depth);
  for (size_t i = 0; i < p.io_port_overrides.size(); ++i)
    chain(indexed("io_port_override", i), p.io_port_overrides[i].chain, p.io_port_overrides[i].depth);
  // Bus overrides and device lists apply to a whole chain, so they pass no depth.
  for (size_t i = 0; i < p.bus_overrides.size(); ++i) chain(indexed("bus_override", i), p.bus_overrides[i].chain, {});
  for (size_t i = 0; i < p.device_lists.size(); ++i) chain(indexed("device_list", i), p.device_lists[i].chain, {});
  for (size_t i = 0; i < p.device_caps.size(); ++i) {
    const DeviceCapsPolicy& c = p.device_caps[i];
    // Each selector of a device_caps entry is optional and matches anything when absent. A chain
    // can be looked up only with both node and link; a node alone is checked for its number, and
    // an entry without a node is not checked.
    if (c.node && c.link) {
      chain(indexed("device_caps", i), NodeLink{*c.node, *c.link}, c.depth);
    } else if (c.node) {
      no_node(indexed("device_caps", i), *c.node);
    }
  }
  for (size_t i = 0; i < p.custom_buffers.size(); ++i) {
    no_node("platform.custom_buffers[" + std::to_string(i) + "]", p.custom_buffers[i]);
  }
}

// The values a platform writes for the nodes it tunes itself must be the
// registers of the node's family: function 3 register 0xDC on family 0Fh,
// registers 0x148 + 4L on family 10h (a family 0Fh processor has no register
// at 0x100 or above).
void check_custom_buffer_values(const Board& b, const PlatformDesc& p, Warnings& w) {
  // All warnings of this check share the key of the whole section, and so its line, whichever node
  // they are about.
  const std::string key = "platform.custom_buffers";
  for (const CustomBufferValues& v : p.custom_buffer_values) {
    if (!b.has_node(v.node)) continue;  // said once, by the node check
    // Every family other than 0Fh is handled as 10h from here on.
    const bool family_0fh = b.family(v.node) == sim::Family::k0Fh;
    if (!family_0fh && !v.allocation.empty()) {
      w.add(key, "gives allocation values to " + node_name(v.node) +
                     ", a family 10h processor: link buffer allocation (function 3 register 0xDC) is family "
                     "0Fh's; family 10h tunes its buffers in function 3 registers 0x148 to 0x154 (tuning)");
    }
    if (family_0fh && !v.tuning.empty()) {
      w.add(key, "gives tuning values to " + node_name(v.node) +
                     ", a family 0Fh processor, which has no register 0x148 to 0x154 (nor any at 0x100 or "
                     "above); family 0Fh allocates its buffers in function 3 register 0xDC (allocation)");
    }
  }
}

// The module explores a coherent link from either end, so a skip at one end
// only does not keep it off the link: it is used from the other end.
void check_one_sided_skips(const MachineDescription& m, const RunResult& run, Warnings& w) {
  // Turns a position on the board into the node number of the run. It indexes run.processors by
  // position, so the run must list processors in board order; an unnumbered one gives no value.
  auto node_of = [&](int position) -> std::optional<uint8_t> {
    const ProcessorView& p = run.processors.at(static_cast<size_t>(position));
    return p.numbered ? std::optional<uint8_t>(p.node) : std::nullopt;
  };
  // The link number is compared exactly, and an end without a node number counts as not skipped.
  auto skipped = [&](std::optional<uint8_t> node, uint8_t link) {
    return node && std::any_of(m.platform.skip_links.begin(), m.platform.skip_links.end(),
                               [&](const NodeLink& s) { return s.node == *node && s.link == link; });
  };
  for (size_t i = 0; i < m.coherent.size(); ++i) {
    const CoherentLinkDesc& c = m.coherent[i];
    const auto a = node_of(c.a.position), b = node_of(c.b.position);
    const bool at_a = skipped(a, c.a.link), at_b = skipped(b, c.b.link);
    // Skips at both ends or at neither are consistent. The test for missing numbers also protects
    // the dereferences of a and b below.
    if (at_a == at_b || !a || !b) continue;
    const NodeLink skip = at_a ? NodeLink{*a, c.a.link} : NodeLink{*b, c.b.link};
    const NodeLink other = at_a ? NodeLink{*b, c.b.link} : NodeLink{*a, c.a.link};
    w.add(c.line, "coherent[" + std::to_string(i) + "]",
          "the platform skips this link at " + node_link_text(skip) + " only; the module reaches it from " +
              node_link_text(other) + " and uses it. Skip both ends to keep the module off it");
  }
}

// A fabric no graph fits leaves the module node 0 alone. The run tells (with
// on_event, whatever the board's platform gives); with a list of its own, a
// run without it tells whether the catalogue would have fitted.
void check_topology_fits(const MachineDescription& m, const RunResult& run, Warnings& w) {
  // Runs a copy of the description with on_event forced on and returns the run's text about an
  // unmatched fabric, empty when a graph fitted. The copy keeps the caller's description
  // unchanged.
  const auto unmatched = [](const MachineDescription& d) {
    RunOptions options;
    options.watch_module = false;
    MachineDescription told = d;
    told.platform.on_event = true;
    return run_machine(told, options).unmatched;
  };
  // The run already made is enough if the platform receives events; otherwise this costs one more
  // run. A board with its own list that does not fit costs another for the catalogue.
  const std::string text = m.platform.on_event ? run.unmatched : unmatched(m);
  if (text.empty()) return;
  std::string why = "the module keeps node 0 alone: " + text;
  if (m.platform.host_topologies) {
    MachineDescription catalogue = m;
    catalogue.platform.host_topologies = false;
    // Clearing the flag is what makes PlatformPolicy leave topology_list unset; the graphs
    // themselves would then no longer be read.
    catalogue.platform.topologies.clear();
    if (unmatched(catalogue).empty()) why += ". The catalogue would fit it, but the board's list replaces it";
  }
  // The line is that of the first coherent link even when the key is "platform.topology", and 0 on
  // a board without coherent links.
  w.add(m.coherent.empty() ? 0 : m.coherent.front().line, m.platform.host_topologies ? "platform.topology" : "coherent",
        why);
}

// Gives at most one warning. A coherent southbridge link is tested first, so it is reported as
// such whether or not a chain is described on it too; the missing chain is reported only for other
// links.
void check_southbridge(const MachineDescription& m, Warnings& w) {
  const ProcessorDesc& boot = m.processors.at(static_cast<size_t>(m.boot_position));
  const LinkEnd southbridge = southbridge_end(m);
  const uint8_t link = southbridge.link;
  const bool chained =
      std::any_of(m.chains.begin(), m.chains.end(), [&](const ChainDesc& c) { return c.host == southbridge; });
  const CoherentLinkDesc* coherent = coherent_link_at(m, southbridge);
  if (coherent != nullptr) {
    w.add(boot.line, "processor[" + std::to_string(m.boot_position) + "].southbridge_link",
          "the boot processor's southbridge link " + link_name(link, link >= 4) + " is a coherent link (line " +
              std::to_string(coherent->line) +
              "): the module walks it as the southbridge chain all the same, and map entry 0 sends bus " +
              "numbers down it");
  } else if (!chained) {
    w.add(boot.line, "processor[" + std::to_string(m.boot_position) + "].southbridge_link",
          "the boot processor's southbridge link " + link_name(link, link >= 4) +
              " has no [[chain]]: the module walks it as the southbridge chain all the same");
  }
}

// Tells whether at least one link has a described start, so that check_start_states can stop
// early. For a processor link, `ganged` alone is enough.
bool describes_a_start(const MachineDescription& m) {
  // Negative means not described. Zero is a described value, so the test must not be a plain truth
  // test.
  const auto started = [](int start) { return start >= 0; };
  for (const ProcessorDesc& p : m.processors) {
    for (const sim::ProcessorLinkSpec& l : p.params.links) {
      if (l.ganged || started(l.start_frequency) || started(l.start_width_in) || started(l.start_width_out))
        return true;
    }
  }
  for (const ChainDesc& c : m.chains) {
    for (const DeviceDesc& d : c.devices) {
      for (const sim::IoLinkSpec& l : d.params.links) {
        if (started(l.start_frequency) || started(l.start_width_in) || started(l.start_width_out)) return true;
      }
    }
  }
  return false;
}

// The line of the first key that describes a link's start (a processor
// link's or a chain device link's), 0 when none does.
int first_start_line(const toml::table& root) {
  // 0 serves as "none yet", which works because TOML source lines count from 1.
  int first = 0;
  const auto note = [&first](const toml::table& link, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      if (const toml::node* n = link.get(key)) {
        const int line = static_cast<int>(n->source().begin.line);
        // The smallest line has to be kept because the walk visits all processors before all
        // chains, whatever their order in the file.
        if (first == 0 || line < first) first = line;
      }
    }
  };
  // Visits the tables of an array. A null node, a node that is no array and items that are no
  // tables are passed over, so callers can hand in the result of get() unchecked.
  const auto each_table = [](const toml::node* node, const auto& visit) {
    if (const toml::array* a = node ? node->as_array() : nullptr) {
      for (const toml::node& item : *a) {
        if (const toml::table* t = item.as_table()) visit(*t);
      }
    }
  };
  each_table(root.get("processor"), [&](const toml::table& p) {
    // These keys mirror the fields describes_a_start tests; a new start key has to be added in
    // both places, or its warning would lack the right line.
    each_table(p.get("link"), [&](const toml::table& l) { note(l, {"frequency", "width_in", "width_out", "ganged"}); });
  });
  each_table(root.get("chain"), [&](const toml::table& c) {
    each_table(c.get("device"), [&](const toml::table& d) {
      for (const char* link : {"link0", "link1"}) {
        if (const toml::table* l = d.get_as<toml::table>(link)) note(*l, {"frequency", "width_in", "width_out"});
      }
    });
  });
  return first;
}

// Links described as an earlier boot left them: the model's warm-reset check
// of the board before the module runs tells a start that is already broken.
// Each problem is given at the first start the description gives.
void check_start_states(const MachineDescription& m, const toml::table& root, Warnings& w) {
  // Without a described start there is no state from an earlier boot to judge, and building a
  // second model board is spared.
  if (!describes_a_start(m)) return;
  // A fresh board, apart from the one the run used: that one has already been changed by the
  // module, while this check is about the state before it.
  sim::Board board;
  build_board(m, board);
  for (const std::string& problem : board.check_warm_reset().problems) {
    w.add(first_start_line(root), "links",
          "as described, before the module runs: " + problem + ". The run's first warm-reset check fails");
  }
}

// Lists the codes in rising order: mask 0x0003 gives "200, 300 MHz", mask 0 gives "none", and bit
// 15 alone gives "code 15" without a unit.
std::string frequency_list(uint16_t mask) {
  std::string text;
  for (unsigned code = 0; code < 16; ++code) {
    if (!(mask & (1u << code))) continue;
    text += (text.empty() ? "" : ", ") + (frequency_mhz(code) ? std::to_string(frequency_mhz(code)) : "code 15");
  }
  return text.empty() ? "none" : text + (text == "code 15" ? "" : " MHz");
}

// Every `frequencies` key given as a number: a mask of frequency codes.
void check_frequency_masks(const toml::node& node, const std::string& path, Warnings& w) {
  // Walks the whole document by recursion, building the key path on the way: a table adds ".name",
  // an array of tables adds "[i]", and the root starts with an empty path.
  if (const toml::table* t = node.as_table()) {
    for (const auto& [key, value] : *t) {
      const std::string name(key.str());
      const std::string child = path.empty() ? name : path + "." + name;
      // A `frequencies` key that holds a list is no integer and goes to the recursion, which finds
      // no tables in a list of numbers and stays silent.
      if (name == "frequencies" && value.is_integer()) {
        const toml::value<int64_t>& v = *value.as_integer();
        const int line = static_cast<int>(value.source().begin.line);
        // Such a value does not fit 16 bits, and the cast below would cut it to a different mask.
        if (v.get() < 0 || v.get() > 0xFFFF) continue;
        const auto mask = static_cast<uint16_t>(v.get());
        // `path` is that of the table holding the key, such as "processor[0].link[1]"; rfind with
        // position 0 tests only whether it starts that way.
        const bool processor_link = path.rfind("processor[", 0) == 0;
        // For example, 0x000F on a processor link leaves 0x000A, which is 300 and 500 MHz. On a
        // chain device the same mask leaves 0.
        const uint16_t undefined =
            static_cast<uint16_t>(mask & (processor_link ? ~kProcessorFrequencies : kReservedFrequency));
        // Only hexadecimal and binary notation show that a mask was meant. A decimal 800 reads as
        // 0x0320, codes 5, 8 and 9, so it is reported as a likely frequency in MHz.
        if (v.flags() != toml::value_flags::format_as_hexadecimal && v.flags() != toml::value_flags::format_as_binary) {
          w.add(line, child,
                std::to_string(v.get()) + " is not a link frequency here but a mask of frequency codes: " +
                    hex(mask, 4) + ", that is " + frequency_list(mask) + ". For a frequency in MHz write a list ([" +
                    std::to_string(v.get()) + "]) or max_frequency");
        }
        // Independent of the notation test, so one value can give two warnings: a decimal 1000 on
        // a processor link is 0x03E8, which also holds the undefined bit 3.
        if (undefined) {
          w.add(line, child,
                "the mask " + hex(mask, 4) + " has bits no processor family defines (" + hex(undefined, 4) + ": " +
                    frequency_list(undefined) + ")");
        }
      } else {
        check_frequency_masks(value, child, w);
      }
    }
  } else if (const toml::array* a = node.as_array()) {
    for (size_t i = 0; i < a->size(); ++i) {
      // Only tables are entered, so numbers, strings and arrays directly inside an array end the
      // walk there.
      if (a->get(i)->is_table()) check_frequency_masks(*a->get(i), path + "[" + std::to_string(i) + "]", w);
    }
  }
}

std::string summary(const std::string& file, const MachineDescription& m) {
  size_t devices = 0;
  for (const ChainDesc& c : m.chains) devices += c.devices.size();
  return file + ": a valid description of " + count_of(m.processors.size(), "processor") + ", " +
         count_of(m.coherent.size(), "coherent link") + ", " + count_of(m.chains.size(), "IO chain") + " with " +
         count_of(devices, "device") + " and " + count_of(m.faults.size(), "link fault");
}

}  // namespace

// `text` must be the text `machine` was read from: it is parsed again here because the source
// lines of the keys come from the TOML tree.
std::vector<CheckWarning> description_warnings(const std::string& text, const MachineDescription& machine) {
  const toml::table root = toml::parse(text, machine.file);
  Warnings w(root);
  // The policies name nodes as the module numbers them: one run tells which processor is which.
  RunOptions options;
  // Only the result of this run is used, for the node numbers and the unmatched text.
  options.watch_module = false;
  const RunResult run = run_machine(machine, options);
  check_one_sided_skips(machine, run, w);
  check_topology_fits(machine, run, w);
  check_southbridge(machine, w);
  check_start_states(machine, root, w);
  const Board board(machine, run);
  check_named_nodes(board, machine.platform, w);
  check_custom_buffer_values(board, machine.platform, w);
  check_frequency_masks(root, "", w);
  // The list must be taken after the last check, since the collector is empty of warnings from
  // here on.
  std::vector<CheckWarning> list = w.take();
  std::stable_sort(list.begin(), list.end(),
                   [](const CheckWarning& a, const CheckWarning& b) { return a.line < b.line; });
  return list;
}

// Returns either errors or warnings, never both counts above zero, because warnings are looked for
// only in a description without errors.
CheckOutcome check_description(const std::string& file, std::ostream& out, std::ostream& err) {
  const std::string text = read_description_file(file);
  const std::vector<DescriptionError> errors = description_errors(text, file, kErrorLimit);
  for (const DescriptionError& e : errors) err << "fabric-sim: " << e.what() << "\n";
  if (!errors.empty()) {
    err << "fabric-sim: " << file << ": "
        << (errors.size() >= kErrorLimit ? "stopped after " + count_of(errors.size(), "error")
                                         : count_of(errors.size(), "error"))
        << "\n";
    // Stops before parse_description and the run, which need a valid description.
    return CheckOutcome{errors.size(), 0};
  }
  const MachineDescription machine = parse_description(text, file);
  const std::vector<CheckWarning> warnings = description_warnings(text, machine);
  for (const CheckWarning& w : warnings) {
    err << "fabric-sim: " << file << (w.line > 0 ? ":" + std::to_string(w.line) : "") << ": " << w.key
        << ": warning: " << w.text << "\n";
  }
  // The summary goes to `out` and the warnings to `err`, so `out` receives exactly one line for a
  // valid file.
  out << summary(file, machine);
  if (!warnings.empty()) out << "; " << count_of(warnings.size(), "warning");
  out << "\n";
  return CheckOutcome{0, warnings.size()};
}

}  // namespace fabric_sim
