/*
 * Boots and calls the fabric module on simulated boards built from machine descriptions, holds
 * what is left to five properties, and shrinks a machine that breaks one. For each machine
 * check_properties runs the module four times on two boards and turns what the model and the
 * comparisons find into violations. Each violation carries a problem for the reader and a kind
 * that stays the same when parts are renumbered. The minimiser lives on that kind: it tries small
 * edits one by one and keeps those after which the machine is still consistent and still breaks
 * the same property in the same kind. The entry points at the end do this for generated or
 * described machines through parallel_map, and the tables are written from the collected result.
 */
#include "fabric-sim/generate/properties.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fabric-sim/campaign/parallel.h"
#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/description_writer.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/generate/machine_generator.h"
#include "fabric-sim/report/text_table.h"
#include "fabric-sim/run/policy.h"
#include "fabric/fabric_init.h"
#include "sim/board.h"
#include "sim/boot.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

// How the warm-reset check (sim/warm_reset.cpp) words two sublinks running
// at a pair of frequencies they do not allow.
const std::string kSublinkPairProblem = "the sublinks do not allow this pair of frequencies";

// ---- one machine, booted and called twice ----

// What one boot or call left: the model's checks, the outcome the two are
// compared by, and the node count the boot processor was given.
struct Left {
  std::vector<sim::CheckResult> checks;
  sim::BoardOutcome outcome;
  // Stays 0 for a boot processor that does not route, so such a run counts as fewer nodes than one
  // that set up even a single node.
  unsigned nodes = 0;
};

// The register field holds the count less one, so a field of 3 gives 4 nodes. The field is read
// only when routing is enabled; otherwise the answer is 0 and not 1.
unsigned nodes_of(const sim::Board& board) {
  const sim::Processor& boot = board.processor(board.boot_position());
  if (!boot.routing_enabled()) return 0;
  return sim::nb_regs::kNodeCount.get(boot.f(0).peek(sim::nb_regs::kNodeId)) + 1;
}

// No board is passed, only the platform's settings, so run_twice builds the board of the same
// description before it calls this. The policy is a local that outlives the call, as the module
// gets a pointer into it.
void call_module(const MachineDescription& m) {
  PlatformPolicy policy(m.platform);
  fabric_init(&policy.config());
}

Left left_by(const sim::Board& board) { return Left{board.check_all(), sim::read_outcome(board), nodes_of(board)}; }

// The boots share one board across a warm reset, and the calls share another that is never reset.
// The first call is kept only for the second to be compared with; its own checks are not looked
// at.
struct Runs {
  Left first_boot, second_boot;
  sim::CheckResult convergence;
  Left first_call, second_call;
};

Runs run_twice(const MachineDescription& m) {
  Runs runs;
  {
    // The inner scope ends this board's life before the next one is made, so the two never exist
    // side by side.
    sim::Board board;
    board.set_logging(false);
    build_board(m, board);
    // The callback runs the module for a boot and returns the node count, which comes back as that
    // boot's record. It is taken there because the board has moved on by the time both boots are
    // over.
    auto boots = sim::boot_across_warm_reset(board, [&](int) {
      call_module(m);
      return nodes_of(board);
    });
    runs.first_boot = Left{boots.first.checks, boots.first.outcome, boots.first.record};
    runs.second_boot = Left{boots.second.checks, boots.second.outcome, boots.second.record};
    runs.convergence = boots.convergence;
  }
  // A fresh board from the same description: the calls must start from the machine as built, not
  // from the registers the two boots left.
  sim::Board board;
  board.set_logging(false);
  build_board(m, board);
  call_module(m);
  runs.first_call = left_by(board);
  // As a test calls a second time: the model's record of the first call's faults goes.
  board.clear_faults();
  call_module(m);
  runs.second_call = left_by(board);
  return runs;
}

// The boot processor's southbridge link names one of its coherent links: a
// board miswired for the module, which walks that link as the southbridge
// chain whatever its type, so that map entry 0 sends bus 0 down a coherent
// link (`check` warns of it). Its other properties still hold.
bool southbridge_link_is_coherent(const MachineDescription& m) {
  return coherent_link_at(m, southbridge_end(m)) != nullptr;
}

// Decides whether a machine is held to the clean property. A coherent southbridge link counts as a
// fault here, since the board is miswired even when each part works.
bool has_faults(const MachineDescription& m) {
  if (southbridge_link_is_coherent(m)) return true;
  const auto device_fault = [](const DeviceDesc& d) {
    return !d.params.capability_list || !d.params.slave_block || !d.params.unit_id_sticks || d.params.looping_list;
  };
  for (const ProcessorDesc& p : m.processors) {
    for (const sim::ProcessorLinkSpec& l : p.params.links) {
      // Any value from 0 up counts, whatever flags it holds; only a negative one means that the
      // description sets none.
      if (l.type_flags >= 0) return true;
    }
  }
  for (const ChainDesc& c : m.chains) {
    if (std::any_of(c.devices.begin(), c.devices.end(), device_fault)) return true;
  }
  // An entry in the list is not enough: one of its effects must be set. The minimiser can clear
  // the effects one at a time, so an entry that does nothing may be left.
  return std::any_of(m.faults.begin(), m.faults.end(), [](const LinkFaultDesc& f) {
    return f.failure != sim::LinkFailure::kNone || f.crc_errors || f.end_of_chain || f.transmitter_off;
  });
}

bool has_failure(const MachineDescription& m, sim::LinkFailure failure) {
  return std::any_of(m.faults.begin(), m.faults.end(), [&](const LinkFaultDesc& f) { return f.failure == failure; });
}

// The text with each run of digits as one '#', cut after `words` words.
std::string kind_of(const std::string& text, size_t words) {
  // With 5 words, "link 12 of node 3 fails" gives "link # of node #": 12 becomes one mark, and the
  // fifth space ends the loop without being added. So the same break at another link or node has
  // the same kind, which matters because the minimiser renumbers processors.
  std::string kind;
  size_t seen = 0;
  for (size_t i = 0; i < text.size() && seen < words; ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      if (kind.empty() || kind.back() != '#') kind += '#';
      continue;
    }
    if (text[i] == ' ') ++seen;
    if (seen < words) kind += text[i];
  }
  return kind;
}

// Callers print the first problem and pass the list's size less one, so the list must not be
// empty: 0 less one would wrap round to a huge count.
std::string and_more(size_t more) { return more == 0 ? "" : " (and " + std::to_string(more) + " more)"; }

// Points into the Runs of check_properties, which must outlive it. The name goes into the kind as
// well as the problem, so rewording it changes what counts as the same break.
struct Stage {
  const char* name;
  const Left* left;
};

// Reports at most one violation, from the first failing check of the earliest stage, and counts
// only that check's other problems. The kind holds the stage, the check and five words of the
// problem, so a break in another check is another kind.
void check_clean(const std::vector<Stage>& stages, PropertyVerdict& v) {
  for (const Stage& s : stages) {
    for (const sim::CheckResult& c : s.left->checks) {
      if (c.ok()) continue;
      const std::string where = std::string(s.name) + ": " + c.name + ": ";
      v.violations.push_back({Property::kCleanWithoutFaults,
                              where + c.problems.front() + and_more(c.problems.size() - 1),
                              where + kind_of(c.problems.front(), 5)});
      return;
    }
  }
}

// Finds clashes by their wording, so kSublinkPairProblem must match the text of the warm-reset
// check or nothing is found. The kind is the stage name alone: while a machine shrinks, a clash on
// any link in that stage counts as the same break.
void check_sublink_pairs(const std::vector<Stage>& stages, PropertyVerdict& v) {
  for (const Stage& s : stages) {
    for (const sim::CheckResult& c : s.left->checks) {
      std::vector<std::string> clashes;
      for (const std::string& problem : c.problems) {
        if (problem.find(kSublinkPairProblem) != std::string::npos) clashes.push_back(problem);
      }
      if (clashes.empty()) continue;
      v.violations.push_back({Property::kSublinkPairs,
                              std::string(s.name) + ": " + clashes.front() + and_more(clashes.size() - 1), s.name});
      return;
    }
  }
}

// The items of the second call that are not the first call's, and the first one's name.
std::vector<std::string> differences(const sim::BoardOutcome& first, const sim::BoardOutcome& second,
                                     std::string* first_item) {
  std::vector<std::string> found;
  const auto compare = [&](const std::vector<sim::BoardOutcome::Item>& a,
                           const std::vector<sim::BoardOutcome::Item>& b) {
    // Items are paired by their place in the lists, and places beyond the shorter list are not
    // compared.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i].value == b[i].value) continue;
      // Set only at the first difference, so the caller's string stays as it was when the outcomes
      // agree. The fabric is compared before the settings, so a fabric item is named first where
      // there is one.
      if (found.empty()) *first_item = a[i].what;
      found.push_back(a[i].what + ": " + a[i].shown + " after the first call; " + b[i].shown + " after the second");
    }
  };
  compare(first.fabric, second.fabric);
  compare(first.settings, second.settings);
  return found;
}

// Only a loss counts; a second run that ends with more nodes passes. The kind leaves the counts
// out, so a machine that goes from 8 nodes to 7 may shrink to one that goes from 3 to 2.
void check_nodes(const char* what, const Left& first, const Left& second, PropertyVerdict& v) {
  if (second.nodes >= first.nodes) return;
  v.violations.push_back({Property::kNoNodeLost,
                          std::string(what) + " ends with " + count_of(second.nodes, "node") + ", the first with " +
                              std::to_string(first.nodes),
                          what});
}

}  // namespace

const std::vector<PropertyInfo>& all_properties() {
  // The order here is the order of the rows in the result table. The second string starts the
  // names of kept files, and the third is the wording shown to the reader.
  static const std::vector<PropertyInfo> properties = {
      {Property::kCleanWithoutFaults, "clean", "a board without faults passes every check"},
      {Property::kSublinkPairs, "sublink-pair", "every split link ends at a pair of frequencies its sublinks allow"},
      {Property::kBootsConverge, "converge", "a boot across a warm reset converges"},
      {Property::kSecondCallRepeats, "second-call", "a second call leaves the state the first left"},
      {Property::kNoNodeLost, "nodes", "no second call and no second boot ends with fewer nodes than the first"},
  };
  return properties;
}

// Returns a reference into the static list, so it stays valid. A value missing from the list gets
// the first entry, so a new property needs its entry there as well.
const PropertyInfo& info_of(Property property) {
  for (const PropertyInfo& p : all_properties()) {
    if (p.property == property) return p;
  }
  return all_properties().front();
}

// Says which machines a property is held to, which the table counts as its base. These conditions
// must match the ones under which check_properties records violations, or the counts of held and
// broken would not fit together.
bool PropertyVerdict::applies(Property property) const {
  if (property == Property::kCleanWithoutFaults) return without_faults;
  if (property == Property::kBootsConverge) return same_links_after_warm_reset;
  if (property == Property::kSecondCallRepeats) return same_links_on_second_call;
  // The node count is compared after a second call and after a second boot, so it is enough that
  // one of the two sees the same links.
  if (property == Property::kNoNodeLost) return same_links_on_second_call || same_links_after_warm_reset;
  return true;
}

bool PropertyVerdict::violates(Property property) const {
  return std::any_of(violations.begin(), violations.end(), [&](const Violation& v) { return v.property == property; });
}

PropertyVerdict check_properties(const MachineDescription& m) {
  PropertyVerdict v;
  v.without_faults = !has_faults(m);
  v.same_links_on_second_call = !has_failure(m, sim::LinkFailure::kAppearsLater);
  // A link that appears later spoils both comparisons, as a second run of either sort may see more
  // links than the first. A failure after the warm reset spoils only the boots, since the calls
  // have no reset between them.
  v.same_links_after_warm_reset = v.same_links_on_second_call && !has_failure(m, sim::LinkFailure::kAfterWarmReset);
  const Runs runs = run_twice(m);
  std::vector<Stage> stages = {{"first boot", &runs.first_boot}};
  // A second run that meets other links than the first is left out of the clean check.
  if (v.same_links_after_warm_reset) stages.push_back({"second boot", &runs.second_boot});
  if (v.same_links_on_second_call) stages.push_back({"second call", &runs.second_call});
  if (v.without_faults) check_clean(stages, v);
  // All three stages are looked at whatever the faults, because a split link must end at an
  // allowed pair on any machine.
  check_sublink_pairs(
      {{"first boot", &runs.first_boot}, {"second boot", &runs.second_boot}, {"second call", &runs.second_call}}, v);
  if (v.same_links_after_warm_reset && !runs.convergence.ok()) {
    // The kind is cut at the first colon, so the values after it do not count: "node 2 link 1: 5,
    // not 7" gives "node # link #". Without a colon the whole problem is used, up to 12 words.
    const std::string& problem = runs.convergence.problems.front();
    v.violations.push_back({Property::kBootsConverge,
                            "second boot: " + problem + and_more(runs.convergence.problems.size() - 1),
                            kind_of(problem.substr(0, problem.find(':')), 12)});
  }
  std::string first_item;
  const std::vector<std::string> changed = differences(runs.first_call.outcome, runs.second_call.outcome, &first_item);
  if (v.same_links_on_second_call && !changed.empty()) {
    v.violations.push_back({Property::kSecondCallRepeats,
                            "second call: " + changed.front() + and_more(changed.size() - 1), kind_of(first_item, 12)});
  }
  if (v.same_links_on_second_call) check_nodes("the second call", runs.first_call, runs.second_call, v);
  if (v.same_links_after_warm_reset) check_nodes("the second boot", runs.first_boot, runs.second_boot, v);
  return v;
}

// ---- minimising ----

namespace {

// One way of making a machine smaller, at one place: false when there is nothing to change there.
using Edit = std::function<bool(MachineDescription&)>;

// Removals of each item of a list, last first, so that the places of the
// items before an item taken away stay as they were.
template <class List>
void remove_each(std::vector<Edit>& edits, size_t count, List list) {
  for (size_t i = count; i-- > 0;) {
    // Captures by value, because the edits are run long after this function has returned.
    edits.push_back([=](MachineDescription& m) {
      auto& items = list(m);
      // The edits were listed for the machine at the start of the pass, and one taken since may
      // have shortened the list. Returning false makes minimise go on to the next edit.
      if (i >= items.size()) return false;
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    });
  }
}

// Processor k taken away with its links, chains and faults; the processors after it move up.
bool remove_processor(MachineDescription& m, int k) {
  // The boot processor is never taken away: the board could not boot without it, and boot_position
  // would have nothing to name.
  if (k == m.boot_position || k >= static_cast<int>(m.processors.size())) return false;
  m.processors.erase(m.processors.begin() + k);
  // With k = 2, an end at position 5 becomes 4 and one at 1 stays. It must run after the entries
  // at k are erased; before that, the ends of processor 3 would become 2 and be erased with them.
  const auto moved = [k](LinkEnd& e) {
    if (e.position > k) --e.position;
  };
  m.coherent.erase(std::remove_if(m.coherent.begin(), m.coherent.end(),
                                  [k](const CoherentLinkDesc& c) { return c.a.position == k || c.b.position == k; }),
                   m.coherent.end());
  m.chains.erase(
      std::remove_if(m.chains.begin(), m.chains.end(), [k](const ChainDesc& c) { return c.host.position == k; }),
      m.chains.end());
  m.faults.erase(
      std::remove_if(m.faults.begin(), m.faults.end(), [k](const LinkFaultDesc& f) { return f.where.position == k; }),
      m.faults.end());
  for (CoherentLinkDesc& c : m.coherent) moved(c.a), moved(c.b);
  for (ChainDesc& c : m.chains) moved(c.host);
  for (LinkFaultDesc& f : m.faults) moved(f.where);
  // The boot processor cannot be k here, so it either sits before k and stays or sits after it and
  // moves up by one.
  if (m.boot_position > k) --m.boot_position;
  return true;
}

// Returns false when the field already has the value, which spares a trial that would boot boards
// for nothing. Both arguments must have the very same type, hence the uint8_t{0} and the like in
// the calls.
template <class T>
bool set(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// A negative start value means none is given, so -1 makes the link start cold. Returns whether
// anything was set before, and regang goes off too, which the header's consistency rule wants to
// match at both ends.
bool cold_processor_link(sim::ProcessorLinkSpec& l) {
  const bool changed = l.start_frequency >= 0 || l.start_width_in >= 0 || l.start_width_out >= 0 || l.ganged;
  l.start_frequency = l.start_width_in = l.start_width_out = -1;
  l.ganged = false;
  return changed;
}

bool cold_device_link(sim::IoLinkSpec& l) {
  const bool changed = l.start_frequency >= 0 || l.start_width_in >= 0 || l.start_width_out >= 0;
  l.start_frequency = l.start_width_in = l.start_width_out = -1;
  return changed;
}

sim::ProcessorLinkSpec& link_of(MachineDescription& m, LinkEnd e) {
  return m.processors.at(static_cast<size_t>(e.position)).params.links.at(e.link);
}

// The whole machine cold, every link cold (both ends at once, so that they
// still agree), then each part's own settings back to their defaults.
void simplifications(const MachineDescription& m, std::vector<Edit>& edits) {
  // One big step first: if the break survives it, the edits for single links find nothing to
  // change and cost no boots.
  edits.push_back([](MachineDescription& d) {
    bool changed = false;
    for (ProcessorDesc& p : d.processors) {
      // The call stands on the left of the or on purpose; the other way round, the links after the
      // first change would be skipped. The same order is kept in the other edits that gather
      // changes.
      for (sim::ProcessorLinkSpec& l : p.params.links) changed = cold_processor_link(l) || changed;
    }
    for (ChainDesc& c : d.chains) {
      for (DeviceDesc& dev : c.devices) {
        for (sim::IoLinkSpec& l : dev.params.links) changed = cold_device_link(l) || changed;
      }
    }
    return changed;
  });
  for (size_t i = 0; i < m.coherent.size(); ++i) {
    edits.push_back([i](MachineDescription& d) {
      if (i >= d.coherent.size()) return false;
      const CoherentLinkDesc c = d.coherent[i];
      // Both results are taken before they are joined, so the second end is made cold even when
      // the first one changed. One end alone would leave the link in disagreement and the trial
      // refused.
      const bool a = cold_processor_link(link_of(d, c.a));
      const bool b = cold_processor_link(link_of(d, c.b));
      return a || b;
    });
  }
  for (size_t i = 0; i < m.chains.size(); ++i) {
    edits.push_back([i](MachineDescription& d) {
      if (i >= d.chains.size()) return false;
      // The host's link and every link of the chain's devices go cold in one edit, for the same
      // agreement between neighbours.
      bool changed = cold_processor_link(link_of(d, d.chains[i].host));
      for (DeviceDesc& dev : d.chains[i].devices) {
        for (sim::IoLinkSpec& l : dev.params.links) changed = cold_device_link(l) || changed;
      }
      return changed;
    });
  }
  const sim::ProcessorLinkSpec cold_link;
  for (size_t p = 0; p < m.processors.size(); ++p) {
    edits.push_back(
        [p](MachineDescription& d) { return p < d.processors.size() && set(d.processors[p].capacity, uint8_t{8}); });
    edits.push_back([p](MachineDescription& d) {
      if (p >= d.processors.size()) return false;
      sim::NbClockSpec& clock = d.processors[p].params.clock;
      const sim::NbClockSpec cold;
      bool changed = set(clock.clock_value, cold.clock_value);
      changed = set(clock.divide, cold.divide) || changed;
      changed = set(clock.from_fuse, cold.from_fuse) || changed;
      changed = set(clock.fuse_value, cold.fuse_value) || changed;
      changed = set(clock.fuse_addend, cold.fuse_addend) || changed;
      return set(clock.addend_disabled, cold.addend_disabled) || changed;
    });
    for (uint8_t l = 0; l < 8; ++l) {
      edits.push_back([p, l, cold_link](MachineDescription& d) {
        if (p >= d.processors.size()) return false;
        sim::ProcessorLinkSpec& s = d.processors[p].params.links[l];
        // Changes what one end of a link can do and leaves the other end alone. If the link's
        // starting widths or frequency no longer fit, consistent() refuses the trial, and a later
        // pass may succeed once the link is cold.
        const bool a = set(s.max_width_in_code, cold_link.max_width_in_code);
        const bool b = set(s.max_width_out_code, cold_link.max_width_out_code);
        const bool c = set(s.freq_cap, cold_link.freq_cap);
        return a || b || c;
      });
    }
  }
  for (size_t c = 0; c < m.chains.size(); ++c) {
    for (size_t k = 0; k < m.chains[c].devices.size(); ++k) {
      edits.push_back([c, k](MachineDescription& d) {
        if (c >= d.chains.size() || k >= d.chains[c].devices.size()) return false;
        sim::IoDeviceSpec& s = d.chains[c].devices[k].params;
        const sim::IoDeviceSpec cold;
        bool changed = set(s.unit_count, cold.unit_count);
        changed = set(s.retry_mode, cold.retry_mode) || changed;
        changed = set(s.gen3, cold.gen3) || changed;
        for (int l = 0; l < 2; ++l) {
          changed = set(s.links[l].max_width_in_code, cold.links[l].max_width_in_code) || changed;
          changed = set(s.links[l].max_width_out_code, cold.links[l].max_width_out_code) || changed;
          changed = set(s.links[l].freq_cap, cold.links[l].freq_cap) || changed;
        }
        return changed;
      });
      // Kept apart from the settings above, so that a break which needs one of them can still lose
      // the other.
      edits.push_back([c, k](MachineDescription& d) {
        if (c >= d.chains.size() || k >= d.chains[c].devices.size()) return false;
        return set(d.chains[c].devices[k].params.master_host_link, uint8_t{0});
      });
    }
  }
}

// Each getter returns a reference, since remove_each must erase from the trial's own list. Every
// limit, override or skip is its own edit, so only the entries the break needs are left.
void platform_edits(std::vector<Edit>& edits, const PlatformDesc& p) {
  remove_each(
      edits, p.skip_links.size(), [](MachineDescription & m) -> auto& { return m.platform.skip_links; });
  remove_each(
      edits, p.cpu_link_limits.size(), [](MachineDescription & m) -> auto& { return m.platform.cpu_link_limits; });
  remove_each(
      edits, p.io_link_limits.size(), [](MachineDescription & m) -> auto& { return m.platform.io_link_limits; });
  remove_each(
      edits, p.device_caps.size(), [](MachineDescription & m) -> auto& { return m.platform.device_caps; });
  remove_each(
      edits, p.skip_regang.size(), [](MachineDescription & m) -> auto& { return m.platform.skip_regang; });
  remove_each(
      edits, p.cpu_port_overrides.size(),
      [](MachineDescription & m) -> auto& { return m.platform.cpu_port_overrides; });
  remove_each(
      edits, p.io_port_overrides.size(), [](MachineDescription & m) -> auto& { return m.platform.io_port_overrides; });
  remove_each(
      edits, p.bus_overrides.size(), [](MachineDescription & m) -> auto& { return m.platform.bus_overrides; });
  remove_each(
      edits, p.device_lists.size(), [](MachineDescription & m) -> auto& { return m.platform.device_lists; });
  edits.push_back([](MachineDescription& m) { return set(m.platform.skip_all_regang, false); });
  edits.push_back([](MachineDescription& m) { return set(m.platform.custom_traffic, false); });
  edits.push_back([](MachineDescription& m) { return set(m.platform.custom_buffers, std::vector<uint8_t>{}); });
  edits.push_back([](MachineDescription& m) { return set(m.platform.bus_increment, PlatformDesc{}.bus_increment); });
}

void fault_edits(std::vector<Edit>& edits, const MachineDescription& m) {
  remove_each(
      edits, m.faults.size(), [](MachineDescription & d) -> auto& { return d.faults; });
  // After whole entries come their single effects: an entry with CRC errors and a transmitter
  // turned off can lose the one that does not matter. The failure itself has no edit of its own
  // and goes only with its entry.
  for (size_t i = 0; i < m.faults.size(); ++i) {
    edits.push_back(
        [i](MachineDescription& d) { return i < d.faults.size() && set(d.faults[i].crc_errors, uint8_t{0}); });
    edits.push_back([i](MachineDescription& d) { return i < d.faults.size() && set(d.faults[i].end_of_chain, false); });
    edits.push_back(
        [i](MachineDescription& d) { return i < d.faults.size() && set(d.faults[i].transmitter_off, false); });
  }
  for (size_t c = 0; c < m.chains.size(); ++c) {
    for (size_t k = 0; k < m.chains[c].devices.size(); ++k) {
      edits.push_back([c, k](MachineDescription& d) {
        if (c >= d.chains.size() || k >= d.chains[c].devices.size()) return false;
        sim::IoDeviceSpec& s = d.chains[c].devices[k].params;
        const sim::IoDeviceSpec cold;
        // All four settings that has_faults looks at in a device go back to their defaults
        // together, so a device ends this edit without a fault.
        bool changed = set(s.capability_list, cold.capability_list);
        changed = set(s.slave_block, cold.slave_block) || changed;
        changed = set(s.unit_id_sticks, cold.unit_id_sticks) || changed;
        return set(s.looping_list, cold.looping_list) || changed;
      });
    }
  }
}

// Processor k taken away, its working cores given to the others: a machine
// whose break lives in its core total keeps the total.
bool remove_processor_keeping_cores(MachineDescription& m, int k) {
  if (k >= static_cast<int>(m.processors.size())) return false;
  // Counted before the processor is erased, as its place then belongs to the next one.
  int cores = working_cores(m.processors[static_cast<size_t>(k)].params);
  if (!remove_processor(m, k)) return false;
  for (ProcessorDesc& p : m.processors) {
    const int w = working_cores(p.params);
    // Fills the others in order up to what each can have. If 6 cores are to be placed and the
    // others work with 4 of 6 and 2 of 6, they take 2 and 4 and none is left over.
    const int more = std::min(cores, most_cores(p.params) - w);
    if (more <= 0) continue;
    set_working_cores(p.params, w + more);
    cores -= more;
  }
  // False when the others had no room for all of them. The machine is already changed by then,
  // which does no harm because minimise works on a copy and drops it.
  return cores == 0;
}

// Sixteen working cores fewer, taken from the last processors first: the
// core total keeps its remainder by 16.
bool lower_core_total_by_16(MachineDescription& m) {
  int cores = 16;
  for (auto p = m.processors.rbegin(); p != m.processors.rend() && cores > 0; ++p) {
    const int w = working_cores(p->params);
    // Processors with 6, 6 and 8 working cores give 8, then 6, then 2, and end with 4, 0 and 0:
    // the total goes from 20 to 4. A total below 16 runs out and gives false.
    const int fewer = std::min(cores, w);
    set_working_cores(p->params, w - fewer);
    cores -= fewer;
  }
  return cores == 0;
}

void core_edits(std::vector<Edit>& edits, const MachineDescription& m) {
  edits.push_back(lower_core_total_by_16);
  for (int k = static_cast<int>(m.processors.size()) - 1; k >= 0; --k) {
    edits.push_back([k](MachineDescription& d) { return remove_processor_keeping_cores(d, k); });
  }
  for (size_t p = 0; p < m.processors.size(); ++p) {
    // The same working cores, none fused off.
    edits.push_back([p](MachineDescription& d) {
      // Skips a processor with no working core, as set_working_cores would only give it a
      // fused-off core again. One with 6 built and 2 fused off becomes one with 4 built.
      if (p >= d.processors.size() || working_cores(d.processors[p].params) == 0) return false;
      if (d.processors[p].params.disabled_cores == 0) return false;
      set_working_cores(d.processors[p].params, working_cores(d.processors[p].params));
      return true;
    });
  }
  for (size_t p = 0; p < m.processors.size(); ++p) {
    // Unlike the edits before them, these two do not keep the core total or its remainder, so they
    // are taken only when the break does not rest on it.
    edits.push_back([p](MachineDescription& d) {
      return p < d.processors.size() && set(d.processors[p].params.disabled_cores, uint8_t{0});
    });
    edits.push_back([p](MachineDescription& d) {
      return p < d.processors.size() && set(d.processors[p].params.cores, uint8_t{1});
    });
  }
}

// The edits to try on the machine as it is now, the largest parts first.
std::vector<Edit> edits_of(const MachineDescription& m) {
  // The order saves work: a processor taken away early takes its links, chains and faults with it,
  // and their own edits need not be tried.
  std::vector<Edit> edits;
  for (int k = static_cast<int>(m.processors.size()) - 1; k >= 0; --k) {
    edits.push_back([k](MachineDescription& d) { return remove_processor(d, k); });
  }
  remove_each(
      edits, m.coherent.size(), [](MachineDescription & d) -> auto& { return d.coherent; });
  remove_each(
      edits, m.chains.size(), [](MachineDescription & d) -> auto& { return d.chains; });
  for (size_t c = 0; c < m.chains.size(); ++c) {
    // Taking a chain's only device leaves an empty chain, which consistent() refuses; such a chain
    // can only go as a whole, by the edit above.
    for (size_t k = m.chains[c].devices.size(); k-- > 0;) {
      edits.push_back([c, k](MachineDescription& d) {
        if (c >= d.chains.size() || k >= d.chains[c].devices.size()) return false;
        d.chains[c].devices.erase(d.chains[c].devices.begin() + static_cast<std::ptrdiff_t>(k));
        return true;
      });
    }
  }
  fault_edits(edits, m);
  platform_edits(edits, m.platform);
  simplifications(m, edits);
  core_edits(edits, m);
  return edits;
}

// The machine an edit made, as a description would read it, its host graph
// made for its fabric again; nothing when it is no consistent machine.
std::optional<MachineDescription> consistent_form(MachineDescription m, bool generated_graph) {
  try {
    // An edit that takes a processor or a link changes the fabric, and the old graph would no
    // longer describe it.
    if (generated_graph) give_generated_graph(m);
    // A machine routed by the catalogue stays one the catalogue fits.
    if (!m.platform.host_topologies && !fits_catalogue(m)) return std::nullopt;
    // The trial is written out and read back, so what gets tested is what the kept file will give
    // when it is loaded, not something only the structure in memory holds.
    MachineDescription read = parse_description(description_toml(m), m.file);
    if (!consistent(read)) return std::nullopt;
    return read;
  } catch (const std::exception&) {
    // An edit may well make a machine that cannot be written, read or routed. That only rules out
    // this trial, so it must not end the search.
    return std::nullopt;
  }
}

bool still_breaks(const MachineDescription& m, const Violation& violation) {
  try {
    for (const Violation& v : check_properties(m).violations) {
      // Asking for the same kind keeps the search from sliding from the break it started with to
      // another one of the same property.
      if (v.property == violation.property && v.kind == violation.kind) return true;
    }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

uint32_t fnv1a(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (const char c : text) {
    // The cast keeps bytes of 128 and more from being sign-extended, which would change the upper
    // bits of the hash. The multiplication wraps at 32 bits, as FNV-1a means it to.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

// A machine is worth testing only when its southbridge link leads to a chain or a coherent link,
// no chain is empty and the links agree as built. With no chains at all the second condition
// holds, so the first must be met by a coherent link.
bool consistent(const MachineDescription& m) {
  const LinkEnd southbridge = southbridge_end(m);
  const bool leads_somewhere =
      std::any_of(m.chains.begin(), m.chains.end(), [&](const ChainDesc& c) { return c.host == southbridge; }) ||
      southbridge_link_is_coherent(m);
  // A chain link leads to a device: a link with nothing behind it is unconnected.
  const bool chains_have_devices =
      std::all_of(m.chains.begin(), m.chains.end(), [](const ChainDesc& c) { return !c.devices.empty(); });
  return leads_somewhere && chains_have_devices && starts_consistent(m);
}

MachineDescription minimise(const MachineDescription& machine, const Violation& violation) {
  // A host list of exactly one graph is taken for a generated one and made anew for each trial. A
  // longer list is left as it stands.
  const bool generated_graph = machine.platform.host_topologies && machine.platform.topologies.size() == 1;
  MachineDescription best = machine;
  std::string best_text = description_toml(best);
  // Runs whole passes until one takes no edit, since an edit refused early may work after a later
  // one is taken. What comes out has no single edit left to take, though two at once might still
  // make it smaller.
  for (bool smaller = true; smaller;) {
    smaller = false;
    // Each edit is tried on the machine as the edits before it left it; the
    // places they name are taken last first, so an edit taken does not move
    // the places of the ones still to come.
    for (const Edit& edit : edits_of(best)) {
      // Works on a copy, because an edit that returns false may have changed its machine already.
      // The list of edits was made once for the pass and holds its own indexes, so replacing best
      // below does not disturb it.
      MachineDescription trial = best;
      if (!edit(trial)) continue;
      std::optional<MachineDescription> form = consistent_form(trial, generated_graph);
      if (!form) continue;
      // An edit that changed nothing the description says is no step.
      std::string text = description_toml(*form);
      // The texts are compared first because that is cheap, while still_breaks boots and calls the
      // module all over again.
      if (text == best_text || !still_breaks(*form, violation)) continue;
      best = std::move(*form);
      best_text = std::move(text);
      smaller = true;
    }
  }
  return best;
}

std::string violation_text(const MachineDescription& minimised, const Violation& violation, const std::string& origin) {
  const std::string comment =
      "A machine that breaks a property of the module's results (fabric-sim properties FILE):\n"
      "  " +
      std::string(info_of(violation.property).text) + "\n  " + violation.problem + "\nMinimised from " + origin + ".";
  return description_toml(minimised, comment);
}

// The hash comes from the text, so the same violation found again lands in the same file. Eight
// hex digits and the end mark fit the buffer.
std::string violation_file_name(Property property, const std::string& text) {
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08x", fnv1a(text));
  return std::string(info_of(property).key) + "-" + hash + ".toml";
}

// ---- many machines ----

namespace {

// Writes the minimised form of each property the machine breaks into the keep folder.
void keep_minimised(const MachineDescription& m, MachineCheck& check, const std::string& folder) {
  // Adds one path for each violation, in the same order; write_properties pairs the two lists by
  // index.
  for (const Violation& v : check.verdict.violations) {
    MachineDescription small = minimise(m, v);
    // The problem the minimised machine shows, which names its own parts.
    Violation shown = v;
    for (const Violation& again : check_properties(small).violations) {
      // If nothing matches, the violation found on the full machine stays as it is, so there is
      // always a problem to write.
      if (again.property == v.property && again.kind == v.kind) shown = again;
    }
    small.name = std::string(info_of(v.property).key) + " (" + m.name + ", minimised)";
    const std::string text = violation_text(small, shown, check.origin);
    const std::string path = folder + "/" + violation_file_name(v.property, text);
    std::ofstream(path) << text;
    check.minimised.push_back(path);
  }
}

void check_one(const MachineDescription& m, MachineCheck& check, const PropertiesOptions& options) {
  try {
    check.verdict = check_properties(m);
    if (!options.keep.empty() && !check.verdict.holds()) keep_minimised(m, check, options.keep);
  } catch (const DescriptionError& e) {
    // A machine the model refuses is noted and the campaign goes on. Only this type is caught; any
    // other exception leaves the function.
    check.error = e.what();
  }
}

// Called before any machine runs, so a folder that cannot be made stops the command at once and
// not after a long campaign. An empty name means nothing is to be kept.
void make_folder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw DescriptionError(folder, 0, "", "cannot be made: " + error.message());
}

std::vector<std::string> description_files(const std::vector<std::string>& named) {
  std::vector<std::string> files;
  for (const std::string& name : named) {
    std::error_code error;
    // With the error code given, a name that does not exist is simply not a folder. It goes on as
    // a file name, and loading it is what reports the trouble.
    if (!std::filesystem::is_directory(name, error)) {
      files.push_back(name);
      continue;
    }
    std::vector<std::string> in_folder;
    for (const auto& entry : std::filesystem::directory_iterator(name)) {
      if (entry.path().extension() == ".toml") in_folder.push_back(entry.path().string());
    }
    // A folder is listed in no fixed order, so sorting keeps the order of the results the same
    // from run to run.
    std::sort(in_folder.begin(), in_folder.end());
    files.insert(files.end(), in_folder.begin(), in_folder.end());
  }
  return files;
}

std::string counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

size_t PropertiesResult::violations() const {
  size_t n = 0;
  // A machine the model refused adds one, so holds() is false for it even though no property was
  // found broken.
  for (const MachineCheck& m : machines) n += m.verdict.violations.size() + (m.error.empty() ? 0 : 1);
  return n;
}

bool PropertiesResult::holds() const { return violations() == 0; }

PropertiesResult check_generated(const PropertiesOptions& options) {
  make_folder(options.keep);
  PropertiesResult result;
  result.source =
      counted(options.machines, "machine", "machines") + " generated from seed " + std::to_string(options.seed);
  Progress progress(options.progress, "machines", options.machines);
  result.machines = parallel_map<MachineCheck>(
      options.machines, options.jobs,
      [&](size_t i) {
        MachineCheck check;
        // Each machine has its own choices, made from the seed and its index alone, so the number
        // of jobs and the order they finish in do not change it.
        SeededChoices choices(options.seed, i);
        const MachineDescription m =
            generate_machine(choices, "generated-" + std::to_string(options.seed) + "-" + std::to_string(i));
        check.name = m.name;
        check.origin = "machine " + std::to_string(i) + " of fabric-sim properties --seed " +
                       std::to_string(options.seed) + " (machines are numbered from 0)";
        check_one(m, check, options);
        return check;
      },
      &progress);
  return result;
}

PropertiesResult check_described(const std::vector<std::string>& named, const PropertiesOptions& options) {
  make_folder(options.keep);
  const std::vector<std::string> files = description_files(named);
  PropertiesResult result;
  result.source = counted(files.size(), "described machine", "described machines");
  // A file that cannot be read is a bad argument, as for every command.
  std::vector<MachineDescription> machines;
  for (const std::string& file : files) machines.push_back(load_description(file));
  Progress progress(options.progress, "machines", files.size());
  result.machines = parallel_map<MachineCheck>(
      files.size(), options.jobs,
      [&](size_t i) {
        MachineCheck check;
        check.name = files[i];
        check.origin = files[i];
        check_one(machines[i], check, options);
        return check;
      },
      &progress);
  return result;
}

void write_properties(std::ostream& out, const PropertiesResult& r) {
  out << "fabric-sim properties: " << r.source
      << ", each booted twice across a warm reset and called twice without one\n\n";
  TextTable t({"property", "machines held to it", "held", "broken"});
  for (const PropertyInfo& p : all_properties()) {
    size_t held_to = 0, broken = 0;
    for (const MachineCheck& m : r.machines) {
      // A refused machine has no full verdict, so it is counted for no property; it shows up only
      // in the list below and in the verdict line.
      if (!m.error.empty() || !m.verdict.applies(p.property)) continue;
      ++held_to;
      broken += m.verdict.violates(p.property) ? 1 : 0;
    }
    t.add({p.text, std::to_string(held_to), std::to_string(held_to - broken), std::to_string(broken)});
  }
  t.print(out);
  bool heading = false;
  for (const MachineCheck& m : r.machines) {
    if (m.verdict.holds() && m.error.empty()) continue;
    if (!heading) out << "\nViolations\n";
    heading = true;
    if (!m.error.empty()) out << "  " << m.name << ": the model refuses it: " << m.error << "\n";
    for (size_t i = 0; i < m.verdict.violations.size(); ++i) {
      const Violation& v = m.verdict.violations[i];
      out << "  " << m.name << ": " << info_of(v.property).text << "\n    " << wrap(v.problem, 96, "    ") << "\n";
      // The list of paths is empty when no keep folder was given, hence the check of the index.
      if (i < m.minimised.size()) out << "    minimised: " << m.minimised[i] << "\n";
    }
  }
  out << "\n";
  write_properties_verdict(out, r);
}

// Counts violations and machines apart: one machine of 200 that breaks two properties gives "NOT
// HOLDING (2 violations in 1 of 200 machines)".
void write_properties_verdict(std::ostream& out, const PropertiesResult& r) {
  const size_t broken =
      static_cast<size_t>(std::count_if(r.machines.begin(), r.machines.end(),
                                        [](const MachineCheck& m) { return !m.verdict.holds() || !m.error.empty(); }));
  out << "Verdict: " << (r.holds() ? "every property holds" : "NOT HOLDING") << " ("
      << counted(r.violations(), "violation", "violations") << " in " << broken << " of "
      << counted(r.machines.size(), "machine", "machines") << ")\n";
}

}  // namespace fabric_sim
