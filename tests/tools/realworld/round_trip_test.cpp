// A run's dump imported back: `fabric-sim run --lspci` writes the model's
// final configuration space as `lspci -xxxx` text, `import` reads it as a
// real machine's, and the description it writes (read through the tool's own
// reader) gives back the board's shape and capabilities, with what the
// firmware chose left out. Over every example board and a sample of the
// census's shapes of both families.
//
// What is compared, processor by processor (the imported processors are in
// node order; the run says which position each node is) and chain by chain:
// family, model, stepping, cores, disabled cores, capacity, southbridge link,
// the northbridge clock; each link's widest widths, frequency capability, and
// whether it is not connected or has no capability block; the coherent links
// as pairs of processor links; each chain's host link and its devices in
// order with their identification, unit count, Master Host link, link
// capabilities, Retry Mode, Gen3 and the blocks before the slave/primary one.
//
// What a dump cannot show, and the comparison leaves out or states:
//  - names, the summary, [[fault]]s and [platform]: no register holds them;
//  - a processor the run did not number (the fabric reduced to node 0, a
//    link that failed) answers at no device number, so neither it, its
//    links nor its chains are in the dump: the board comes back smaller;
//  - the buses behind a device: the model builds no bridges behind its
//    devices, so buses_behind comes back 0;
//  - which link joins which, on a machine whose routing tables do not
//    deliver (the fabric reduced to node 0): the pairing is read from the
//    tables, and the importer says it took the one that fits best.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "fabric-sim/description/description.h"
#include "fabric-sim/generate/census.h"
#include "fabric-sim/realworld/import.h"
#include "fabric-sim/run/run.h"
#include "sim/processor.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

namespace nb = sim::nb_regs;

const std::string kSource = FABRIC_SOURCE_DIR;

// A processor link's capabilities as its registers report them at reset,
// read from a processor built from the description (so that the model's
// defaults count as what they are).
struct LinkCaps {
  uint32_t max_widths = 0;  // link control bits 22:16
  uint32_t frequencies = 0;
  bool not_connected = false;
  bool capability_block = true;
  bool operator==(const LinkCaps& o) const {
    return max_widths == o.max_widths && frequencies == o.frequencies && not_connected == o.not_connected &&
           capability_block == o.capability_block;
  }
};

std::vector<LinkCaps> link_caps(const sim::ProcessorSpec& described) {
  sim::Machine machine;
  const sim::Processor p(&machine, described);
  std::vector<LinkCaps> caps;
  for (uint8_t link = 0; link < p.link_count(); ++link) {
    const nb::Reg control = nb::link_reg(link, nb::kLinkControl);
    const nb::Reg frequency = nb::link_reg(link, nb::kLinkFrequency);
    LinkCaps c;
    c.max_widths = sim::get_field(p.f(control.function).peek(control.offset), 22, 16);
    c.frequencies = nb::kFrequencyCapability.get(p.f(frequency.function).peek(frequency.offset));
    c.not_connected = described.links[link].not_connected;
    c.capability_block = described.links[link].capability_block;
    caps.push_back(c);
  }
  return caps;
}

std::string hex(uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// Every difference between the original board and the one imported from
// its run's dump, in words; positions are the original's.
class Differences {
 public:
  Differences(const MachineDescription& original, const RunResult& run, const ImportedBoard& imported)
      : a_(original), b_(imported.description) {
    for (size_t i = 0; i < imported.machine.processors.size(); ++i) {
      const uint8_t node = imported.machine.processors[i].node;
      for (const ProcessorView& p : run.processors) {
        if (p.numbered && p.node == node) position_of_[static_cast<int>(i)] = p.position;
      }
    }
  }

  std::vector<std::string> list() {
    processors();
    coherent_links();
    chains();
    return found_;
  }

 private:
  void differ(const std::string& what) { found_.push_back(what); }
  template <typename T>
  void compare(const std::string& what, const T& original, const T& imported) {
    if (!(original == imported)) differ(what);
  }
  int original_position(int imported) const {
    auto it = position_of_.find(imported);
    return it == position_of_.end() ? -1 : it->second;
  }
  bool imported(int original) const {
    return std::any_of(position_of_.begin(), position_of_.end(), [&](const auto& p) { return p.second == original; });
  }

  void processors() {
    for (size_t p = 0; p < a_.processors.size(); ++p) {
      if (!imported(static_cast<int>(p))) differ("P" + std::to_string(p) + " is not in the dump");
    }
    for (size_t i = 0; i < b_.processors.size(); ++i) {
      const int at = original_position(static_cast<int>(i));
      if (at < 0) {
        differ("imported processor " + std::to_string(i) + " is no processor of the board");
        continue;
      }
      const std::string who = "P" + std::to_string(at);
      const ProcessorDesc& pa = a_.processors[static_cast<size_t>(at)];
      const ProcessorDesc& pb = b_.processors[i];
      const sim::ProcessorSpec& x = pa.params;
      const sim::ProcessorSpec& y = pb.params;
      compare(who + " family", x.family, y.family);
      compare(who + " model", x.model, y.model);
      compare(who + " stepping", x.stepping, y.stepping);
      compare(who + " cores", x.cores, y.cores);
      compare(who + " disabled cores", x.disabled_cores, y.disabled_cores);
      compare(who + " capacity", pa.capacity, pb.capacity);
      compare(who + " southbridge link", x.southbridge_link, y.southbridge_link);
      compare(who + " clock",
              std::make_tuple(x.clock.from_fuse, x.clock.fuse_value, x.clock.fuse_addend, x.clock.addend_disabled,
                              x.clock.clock_value, x.clock.divide),
              std::make_tuple(y.clock.from_fuse, y.clock.fuse_value, y.clock.fuse_addend, y.clock.addend_disabled,
                              y.clock.clock_value, y.clock.divide));
      const std::vector<LinkCaps> ca = link_caps(x), cb = link_caps(y);
      for (size_t l = 0; l < ca.size() && l < cb.size(); ++l) {
        compare(who + " L" + std::to_string(l) + " capabilities " + hex(ca[l].max_widths) + "/" +
                    hex(ca[l].frequencies) + " came back " + hex(cb[l].max_widths) + "/" + hex(cb[l].frequencies),
                ca[l], cb[l]);
      }
    }
  }

  using End = std::pair<int, uint8_t>;
  void coherent_links() {
    std::set<std::set<End>> a, b;
    for (const CoherentLinkDesc& c : a_.coherent) {
      if (imported(c.a.position) && imported(c.b.position)) {
        a.insert({{c.a.position, c.a.link}, {c.b.position, c.b.link}});
      } else {
        differ("coherent link P" + std::to_string(c.a.position) + " L" + std::to_string(c.a.link) + " - P" +
               std::to_string(c.b.position) + " L" + std::to_string(c.b.link) + " is not in the dump");
      }
    }
    for (const CoherentLinkDesc& c : b_.coherent) {
      b.insert({{original_position(c.a.position), c.a.link}, {original_position(c.b.position), c.b.link}});
    }
    for (const auto& link : a) {
      if (b.count(link)) continue;
      std::string text;
      for (const End& e : link) {
        text +=
            (text.empty() ? "" : " - ") + std::string("P") + std::to_string(e.first) + " L" + std::to_string(e.second);
      }
      differ("coherent link " + text + " did not come back");
    }
    compare("coherent link count", a.size(), b.size());
  }

  static std::string device_text(const DeviceDesc& d) {
    const sim::IoDeviceSpec& s = d.params;
    std::ostringstream t;
    t << hex(s.id) << " units " << int(s.unit_count) << " host link " << int(s.master_host_link);
    for (const sim::IoLinkSpec& l : s.links) {
      t << " [" << int(l.max_width_in_code) << "/" << int(l.max_width_out_code) << " " << hex(l.freq_cap) << "]";
    }
    t << (s.retry_mode ? " retry" : "") << (s.gen3 ? " gen3" : "") << (s.leading_block ? " leading" : "");
    for (uint8_t type : s.leading_ht_blocks) t << " ht" << hex(type);
    t << " behind " << d.buses_behind;
    return t.str();
  }

  void chains() {
    std::map<End, std::vector<std::string>> a, b;
    for (const ChainDesc& c : a_.chains) {
      const std::string where = "chain P" + std::to_string(c.host.position) + " L" + std::to_string(c.host.link);
      if (!imported(c.host.position)) {
        differ(where + " is not in the dump");
        continue;
      }
      for (const DeviceDesc& d : c.devices) a[{c.host.position, c.host.link}].push_back(device_text(d));
    }
    for (const ChainDesc& c : b_.chains) {
      for (const DeviceDesc& d : c.devices)
        b[{original_position(c.host.position), c.host.link}].push_back(device_text(d));
    }
    for (const auto& [end, devices] : a) {
      const std::string where = "chain P" + std::to_string(end.first) + " L" + std::to_string(end.second);
      const auto other = b.find(end);
      if (other == b.end()) {
        differ(where + " came back without its devices");
        continue;
      }
      for (size_t i = 0; i < std::max(devices.size(), other->second.size()); ++i) {
        const std::string x = i < devices.size() ? devices[i] : "none";
        const std::string y = i < other->second.size() ? other->second[i] : "none";
        if (x != y) differ(where + " D" + std::to_string(i) + " " + x + " came back " + y);
      }
    }
    for (const auto& [end, devices] : b) {
      if (!a.count(end)) {
        differ("chain P" + std::to_string(end.first) + " L" + std::to_string(end.second) + " is no chain of the board");
      }
    }
  }

  const MachineDescription& a_;
  const MachineDescription& b_;
  std::map<int, int> position_of_;  // imported position -> original position
  std::vector<std::string> found_;
};

struct RoundTrip {
  std::vector<std::string> differences;
  std::vector<std::string> assumed;  // what the import said it assumed
};

RoundTrip round_trip(const MachineDescription& d) {
  RunOptions options;
  options.lspci = true;
  options.watch_module = false;
  const RunResult run = run_machine(d, options);
  const ImportedBoard imported = import_board(run.lspci, "the run of " + d.name, d.name + "-imported");
  return {Differences(d, run, imported).list(), imported.assumed};
}

bool any_contains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Each example board, and the differences a dump of its run cannot help.
TEST(RoundTrip, EveryExampleBoardComesBackFromItsRunsDump) {
  // ring-5-unmatched: no graph fits, so the module reduces the fabric to
  // node 0, whose routes all lead to itself, and leaves the others with the
  // temporary routes of discovery. Which link joins which is read from the
  // routing tables, and these deliver under no pairing: the importer takes
  // the pairing that fits best and says so, and some links come back joined
  // otherwise. A dump of a machine whose firmware did not route it cannot
  // show its links; its processors, their capabilities and its chain still
  // come back.
  struct Inherent {
    std::string difference;  // every difference found says this
    std::string assumed;     // and the import says this among what it assumed
  };
  const std::map<std::string, Inherent> inherent = {
      {"ring-5-unmatched",
       {"did not come back", "the routing tables do not deliver every request, response and broadcast"}},
  };
  size_t boards = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/examples/machines")) {
    if (entry.path().extension() != ".toml") continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    const RoundTrip r = round_trip(load_description(entry.path().string()));
    ++boards;
    const auto expected = inherent.find(name);
    if (expected == inherent.end()) {
      EXPECT_EQ(r.differences, std::vector<std::string>{});
      continue;
    }
    EXPECT_FALSE(r.differences.empty());
    for (const std::string& d : r.differences) {
      EXPECT_NE(d.find("coherent link "), std::string::npos) << d;
      EXPECT_NE(d.find(expected->second.difference), std::string::npos) << d;
    }
    EXPECT_TRUE(any_contains(r.assumed, expected->second.assumed));
  }
  EXPECT_GE(boards, 15u);
}

// What real machines show, on a board of the model (the emit-c proof's
// tests/emit_c/boards/real-machine-keys.toml): links not connected, a link
// without a capability block, blocks before the slave/primary one all come
// back. The buses behind the devices do not: the model builds no bridges,
// so its dump shows none, and each device comes back with buses_behind 0.
TEST(RoundTrip, WhatRealMachinesShowComesBackButTheBusesBehindDevices) {
  const MachineDescription d = load_description(kSource + "/tests/emit_c/boards/real-machine-keys.toml");
  const std::vector<std::string> expected = {
      "chain P0 L2 D0 0x400fab5 units 2 host link 0 [0/0 0x75] [0/0 0x75] ht0x10 ht0x15 behind 3 came back "
      "0x400fab5 units 2 host link 0 [0/0 0x75] [0/0 0x75] ht0x10 ht0x15 behind 0",
      "chain P1 L1 D0 0x500fab5 units 1 host link 0 [0/0 0x75] [0/0 0x75] behind 4 came back "
      "0x500fab5 units 1 host link 0 [0/0 0x75] [0/0 0x75] behind 0"};
  EXPECT_EQ(round_trip(d).differences, expected);
}

// A sample of the census's shapes, each built as the census builds it, on
// both families where the family's links allow the shape.
TEST(RoundTrip, CensusShapesComeBackFromTheirRunsDumps) {
  const char* const shapes[] = {"@", "A_", "Bw", "BW", "CF", "C]", "C~", "D~{", "E~~w", "GCQb`o", "G?ovD_", "G~~~~{"};
  size_t tried = 0;
  for (const sim::Family family : {sim::Family::k10h, sim::Family::k0Fh}) {
    for (const char* graph6 : shapes) {
      const std::optional<std::string> text = shape_board_text(parse_graph6(graph6), family);
      if (!text) continue;
      SCOPED_TRACE(std::string(graph6) + (family == sim::Family::k0Fh ? " 0Fh" : " 10h"));
      EXPECT_EQ(round_trip(parse_description(*text, std::string("census ") + graph6)).differences,
                std::vector<std::string>{});
      ++tried;
    }
  }
  EXPECT_GE(tried, 15u);
}

}  // namespace
}  // namespace fabric_sim
