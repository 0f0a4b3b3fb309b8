#include "fabric-sim/campaign/campaign.h"

#include <algorithm>
#include <exception>
#include <sstream>

#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/report/text_table.h"
#include "fabric-sim/run/policy.h"
#include "fabric/fabric_init.h"
#include "sim/board.h"
#include "sim/boot.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

std::string end_name(LinkEnd e) { return processor_name(e.position) + " " + link_name(e.link, e.link >= 4); }

// The fault record of a link, made if the description has none yet.
LinkFaultDesc& fault_at(MachineDescription& m, LinkEnd where) {
  for (LinkFaultDesc& f : m.faults) {
    if (f.where.position == where.position && f.where.link == where.link) return f;
  }
  LinkFaultDesc f;
  f.where = where;
  m.faults.push_back(f);
  return m.faults.back();
}

// The link type register (bits 4:0) of a processor link, forced to read `flags`.
void force_link_type(MachineDescription& m, LinkEnd where, uint32_t flags) {
  m.processors.at(static_cast<size_t>(where.position)).params.links.at(where.link).type_flags = static_cast<int>(flags);
}

using Edit = std::function<void(MachineDescription&)>;

// The faults one processor link end can show at reset, as its control register holds them.
struct LinkEndFault {
  const char* kind;
  const char* what;
  std::function<void(LinkFaultDesc&)> set;
};

const std::vector<LinkEndFault>& link_end_faults() {
  static const std::vector<LinkEndFault> faults = {
      {"crc-error", "passing failure with CRC error",
       [](LinkFaultDesc& f) {
         f.failure = sim::LinkFailure::kClears;
         f.crc_errors = 1;
       }},
      {"link-clears", "Link Failure that clears when written back",
       [](LinkFaultDesc& f) { f.failure = sim::LinkFailure::kClears; }},
      {"link-appears-later", "Link Failure that rises after the first read",
       [](LinkFaultDesc& f) { f.failure = sim::LinkFailure::kAppearsLater; }},
      {"end-of-chain", "End Of Chain set", [](LinkFaultDesc& f) { f.end_of_chain = true; }},
      {"transmitter-off", "Transmitter Off set", [](LinkFaultDesc& f) { f.transmitter_off = true; }},
  };
  return faults;
}

Edit at_end(LinkEnd end, const std::function<void(LinkFaultDesc&)>& set) {
  return [end, set](MachineDescription& d) { set(fault_at(d, end)); };
}

void coherent_faults(const MachineDescription& m, std::vector<SingleFault>& out) {
  for (const CoherentLinkDesc& c : m.coherent) {
    const std::string link = end_name(c.a) + " - " + end_name(c.b);
    const std::string at_a = " at " + end_name(c.a);
    out.push_back({"link-stuck", link, "stuck Link Failure at both ends", [c](MachineDescription& d) {
                     fault_at(d, c.a).failure = sim::LinkFailure::kSticks;
                     fault_at(d, c.b).failure = sim::LinkFailure::kSticks;
                   }});
    for (const LinkEndFault& f : link_end_faults()) out.push_back({f.kind, link, f.what + at_a, at_end(c.a, f.set)});
    out.push_back({"link-type", link, "link type reads non-coherent" + at_a,
                   [c](MachineDescription& d) { force_link_type(d, c.a, sim::nb_regs::kLinkTypeNoncoherent); }});
  }
}

void device_faults(size_t chain, size_t depth, const sim::IoDeviceSpec& params, const std::string& device,
                   std::vector<SingleFault>& out) {
  auto edit = [chain, depth](std::function<void(sim::IoDeviceSpec&)> change) -> Edit {
    return [chain, depth, change](MachineDescription& d) { change(d.chains[chain].devices[depth].params); };
  };
  if (params.retry_mode || params.gen3) {
    out.push_back({"no-retry-gen3", device, "no Retry Mode, no Gen3 capability", edit([](sim::IoDeviceSpec& s) {
                     s.retry_mode = false;
                     s.gen3 = false;
                   })});
  }
  out.push_back({"unit-id-ignored", device, "ignores its unit ID write",
                 edit([](sim::IoDeviceSpec& s) { s.unit_id_sticks = false; })});
  out.push_back(
      {"no-slave-block", device, "no slave/primary block", edit([](sim::IoDeviceSpec& s) { s.slave_block = false; })});
  out.push_back({"no-capability-list", device, "no capability list",
                 edit([](sim::IoDeviceSpec& s) { s.capability_list = false; })});
  out.push_back({"looping-list", device, "capability list loops back to its first block",
                 edit([](sim::IoDeviceSpec& s) { s.looping_list = true; })});
}

void chain_faults(const MachineDescription& m, std::vector<SingleFault>& out) {
  for (size_t i = 0; i < m.chains.size(); ++i) {
    const ChainDesc& chain = m.chains[i];
    const LinkEnd host = chain.host;
    const std::string link = end_name(host) + " chain link";
    out.push_back({"link-stuck", link, "stuck Link Failure",
                   at_end(host, [](LinkFaultDesc& f) { f.failure = sim::LinkFailure::kSticks; })});
    for (const LinkEndFault& f : link_end_faults()) out.push_back({f.kind, link, f.what, at_end(host, f.set)});
    out.push_back({"link-type", link, "link type reads coherent",
                   [host](MachineDescription& d) { force_link_type(d, host, sim::nb_regs::kLinkTypeCoherent); }});
    for (size_t depth = 0; depth < chain.devices.size(); ++depth) {
      device_faults(i, depth, chain.devices[depth].params, end_name(host) + " D" + std::to_string(depth), out);
    }
  }
}

// The faults of each run in campaign order: none; each single fault; then,
// with two faults, each pair (i, j), i < j, of faults at two places.
std::vector<std::vector<size_t>> runs_of(const std::vector<SingleFault>& faults, unsigned max_faults) {
  std::vector<std::vector<size_t>> runs = {{}};
  for (size_t i = 0; i < faults.size(); ++i) runs.push_back({i});
  if (max_faults < 2) return runs;
  for (size_t i = 0; i < faults.size(); ++i) {
    for (size_t j = i + 1; j < faults.size(); ++j) {
      if (faults[i].where != faults[j].where) runs.push_back({i, j});
    }
  }
  return runs;
}

// A campaign's run: a fresh board, the module run plainly (no stack watch, no
// access log), and only what a row shows read back (the report's views of
// routes, chains and links are a good part of a run and no row shows them).
// One call of the module on the board as it stands: the events it reported
// (other than progress) and the nodes it left numbered.
struct BareBoot {
  std::vector<Event> reported;
  size_t nodes = 0;
};

BareBoot boot_bare(const MachineDescription& machine, const sim::Board& board) {
  BareBoot boot;
  {
    PlatformPolicy policy(machine.platform);
    fabric_init(&policy.config());
    for (const Event& e : policy.events()) {
      if (e.event_class != EV_CLASS_INFO) boot.reported.push_back(e);
    }
  }
  for (int position = 0; position < board.processor_count(); ++position) {
    if (board.processor(position).routing_enabled()) ++boot.nodes;
  }
  return boot;
}

// A failed check by its name; the second boot's are named "NAME (second boot)".
void add_failed(CampaignRow& row, const sim::CheckResult& c, const std::string& boot = "") {
  if (c.ok()) return;
  row.failed_checks.push_back(c.name + boot);
  if (row.first_problem.empty()) row.first_problem = c.problems.front() + boot;
}

CampaignRow run_bare(const MachineDescription& machine, unsigned boots) {
  sim::Board board;
  board.set_logging(false);
  build_board(machine, board);
  CampaignRow row;
  if (boots < 2) {
    BareBoot boot = boot_bare(machine, board);
    row.reported = std::move(boot.reported);
    row.nodes = boot.nodes;
    for (const sim::CheckResult& c : board.check_all()) add_failed(row, c);
    return row;
  }
  auto both = sim::boot_across_warm_reset(board, [&](int) { return boot_bare(machine, board); });
  // What the row reports is the first boot's; a second boot that went
  // another way shows in its checks and in the convergence check.
  row.reported = std::move(both.first.record.reported);
  row.nodes = both.first.record.nodes;
  row.nodes_after_warm_reset = both.second.record.nodes;
  for (const sim::CheckResult& c : both.first.checks) add_failed(row, c);
  for (const sim::CheckResult& c : both.second.checks) add_failed(row, c, " (second boot)");
  add_failed(row, both.convergence);
  return row;
}

CampaignRow run_one(const MachineDescription& machine, const std::vector<SingleFault>& faults,
                    const std::vector<size_t>& chosen, unsigned boots) {
  MachineDescription faulty = machine;
  for (size_t f : chosen) faults[f].apply(faulty);
  CampaignRow row;
  try {
    row = run_bare(faulty, boots);
  } catch (const std::exception& e) {
    // The model refused the machine (a combination it cannot build): the run counts as not clean.
    row.failed_checks = {"run"};
    row.first_problem = e.what();
  }
  for (size_t f : chosen) row.faults.push_back({faults[f].kind, faults[f].where, faults[f].what});
  return row;
}

std::string reported_text(const CampaignRow& row) {
  if (row.reported.empty()) return "nothing";
  std::string text;
  for (const Event& e : row.reported) text += (text.empty() ? "" : "; ") + e.name() + " " + e.fields_text();
  return text;
}

std::string failed_text(const CampaignRow& row) {
  std::string text;
  for (const std::string& c : row.failed_checks) text += (text.empty() ? "" : ", ") + c;
  return text + ": " + row.first_problem;
}

std::string plural(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

size_t pair_runs(const CampaignResult& c) { return c.total_runs - 1 - c.single_faults; }

std::string campaign_size(const CampaignResult& c) {
  std::string text = plural(c.single_faults, "single fault", "single faults");
  if (c.max_faults >= 2) text += " and " + plural(pair_runs(c), "pair", "pairs") + " of them";
  return text;
}

const FaultKind& kind_named(const std::string& name) {
  const auto& kinds = fault_kinds();
  return *std::find_if(kinds.begin(), kinds.end(), [&](const FaultKind& k) { return name == k.name; });
}

void write_kind_counts(std::ostream& out, const CampaignResult& c) {
  TextTable t({"fault kind", "runs", "clean", "not clean", "meaning"});
  for (const KindCount& n : count_by_kind(c)) {
    t.add({n.kind, std::to_string(n.runs), std::to_string(n.clean), std::to_string(n.runs - n.clean),
           kind_named(n.kind).meaning});
  }
  out << "Faults by kind (a run with two faults counts under each of its kinds)\n";
  t.print(out);
  out << "\n";
}

// Rows are printed one by one so that what the module reported can wrap below its fault.
void write_rows(std::ostream& out, const std::vector<const CampaignRow*>& rows) {
  TextTable t({"#", "fault / module reported", "nodes", "checks"});
  for (const CampaignRow* row : rows) {
    t.add({std::to_string(row->index), row->fault_text(), std::to_string(row->nodes), row->clean() ? "clean" : "FAIL"});
  }
  std::ostringstream table;
  t.print(table);
  std::istringstream lines(table.str());
  std::string line;
  std::getline(lines, line);
  out << line << "\n";
  for (const CampaignRow* row : rows) {
    std::getline(lines, line);
    out << line << "\n";
    out << "      reported: " << wrap(reported_text(*row), 84, "                ") << "\n";
    if (!row->clean()) out << "      failed:   " << wrap(failed_text(*row), 84, "                ") << "\n";
  }
}

}  // namespace

const std::vector<FaultKind>& fault_kinds() {
  static const std::vector<FaultKind> kinds = {
      {"link-stuck", "Link Failure that stays set"},
      {"crc-error", "Link Failure that clears, with a CRC error"},
      {"link-clears", "Link Failure that clears when written back"},
      {"link-appears-later", "Link Failure that rises after the first read"},
      {"end-of-chain", "End Of Chain set at reset"},
      {"transmitter-off", "Transmitter Off set at reset"},
      {"link-type", "the link type register reads the other kind of link"},
      {"no-retry-gen3", "a device without its Retry Mode and Gen3 capabilities"},
      {"unit-id-ignored", "a device that ignores its unit ID write"},
      {"no-slave-block", "a device without a slave/primary block"},
      {"no-capability-list", "a device whose status says it has no capability list"},
      {"looping-list", "a device whose capability list loops"},
  };
  return kinds;
}

std::string CampaignRow::fault_text() const {
  if (faults.empty()) return "none";
  std::string text;
  for (const FaultLabel& f : faults) text += (text.empty() ? "" : " + ") + f.where + ": " + f.what;
  return text;
}

bool CampaignResult::any_unclean() const {
  return std::any_of(rows.begin(), rows.end(), [](const CampaignRow& r) { return !r.clean(); });
}

bool CampaignResult::unclean_without_fault() const {
  return !rows.empty() && rows.front().index == 0 && !rows.front().clean();
}

std::vector<KindCount> count_by_kind(const CampaignResult& c) {
  std::vector<KindCount> counts;
  for (const FaultKind& kind : fault_kinds()) {
    KindCount n{kind.name};
    for (const CampaignRow& row : c.rows) {
      const bool has =
          std::any_of(row.faults.begin(), row.faults.end(), [&](const FaultLabel& f) { return f.kind == kind.name; });
      if (!has) continue;
      ++n.runs;
      if (row.clean()) ++n.clean;
    }
    if (n.runs > 0) counts.push_back(n);
  }
  return counts;
}

std::vector<SingleFault> single_faults(const MachineDescription& machine) {
  std::vector<SingleFault> faults;
  coherent_faults(machine, faults);
  chain_faults(machine, faults);
  return faults;
}

CampaignResult run_campaign(const MachineDescription& machine, const CampaignOptions& options) {
  const std::vector<SingleFault> faults = single_faults(machine);
  const std::vector<std::vector<size_t>> runs = runs_of(faults, options.max_faults);
  CampaignResult result;
  result.machine = machine.name;
  result.file = machine.file;
  result.summary = machine.summary;
  result.max_faults = options.max_faults;
  result.boots = options.boots;
  result.single_faults = faults.size();
  result.total_runs = runs.size();
  result.shard = options.shard;
  const size_t first = options.shard.begin(runs.size());
  const size_t count = options.shard.end(runs.size()) - first;
  Progress progress(options.progress, "campaign", count);
  result.rows = parallel_map<CampaignRow>(
      count, options.jobs,
      [&](size_t i) {
        CampaignRow row = run_one(machine, faults, runs[first + i], options.boots);
        row.index = first + i;
        return row;
      },
      &progress);
  return result;
}

void write_campaign_verdict(std::ostream& out, const CampaignResult& c) {
  struct {
    size_t runs = 0, clean = 0;
  } single, pairs;
  for (const CampaignRow& row : c.rows) {
    auto& n = row.faults.size() >= 2 ? pairs : single;
    if (row.faults.empty()) continue;
    ++n.runs;
    if (row.clean()) ++n.clean;
  }
  out << single.clean << " of " << single.runs << " single faults ";
  if (c.max_faults >= 2) out << "and " << pairs.clean << " of " << pairs.runs << " pairs ";
  out << "left the checks clean";
  if (c.unclean_without_fault()) out << "; the machine fails its checks even without a fault";
  out << ".\n";
}

void write_campaign(std::ostream& out, const CampaignResult& c) {
  out << "fabric-sim campaign: " << c.machine << " (" << c.file << "), " << campaign_size(c)
      << (c.boots >= 2 ? ", each a boot across a warm reset on a fresh board" : ", each on a fresh board");
  if (c.shard.count > 1) {
    const size_t first = c.shard.begin(c.total_runs), end = c.shard.end(c.total_runs);
    out << "; shard " << c.shard.index << " of " << c.shard.count << ": ";
    if (first == end) {
      out << "no runs";
    } else {
      out << "runs " << first << " to " << end - 1;
    }
    out << " of runs 0 to " << c.total_runs - 1;
  }
  out << "\n\n";
  write_kind_counts(out, c);
  // Single faults: every run, with what the module reported. Pairs are many:
  // the runs that did not come up clean.
  std::vector<const CampaignRow*> shown;
  for (const CampaignRow& row : c.rows) {
    if (c.max_faults < 2 || !row.clean()) shown.push_back(&row);
  }
  if (c.max_faults >= 2) out << "Runs not clean (" << shown.size() << ")\n";
  if (!shown.empty()) write_rows(out, shown);
  out << "\n";
  write_campaign_verdict(out, c);
}

}  // namespace fabric_sim
