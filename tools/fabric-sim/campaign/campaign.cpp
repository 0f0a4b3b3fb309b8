#include "fabric-sim/campaign/campaign.h"

#include <algorithm>
#include <exception>
#include <sstream>

#include "fabric-sim/campaign/board_fabric.h"
#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/report/text_table.h"
#include "fabric-sim/run/policy.h"
#include "fabric-sim/run/run.h"
#include "fabric/fabric_init.h"
#include "sim/board.h"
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

std::string link_text(const CoherentLinkDesc& c) { return end_name(c.a) + " - " + end_name(c.b); }

void coherent_faults(const MachineDescription& m, std::vector<SingleFault>& out) {
  for (size_t i = 0; i < m.coherent.size(); ++i) {
    const CoherentLinkDesc& c = m.coherent[i];
    const std::string link = link_text(c);
    const std::string at_a = " at " + end_name(c.a);
    out.push_back({"link-stuck", link, "stuck Link Failure at both ends",
                   [c](MachineDescription& d) {
                     fault_at(d, c.a).failure = sim::LinkFailure::kSticks;
                     fault_at(d, c.b).failure = sim::LinkFailure::kSticks;
                   },
                   i});
    for (const LinkEndFault& f : link_end_faults()) {
      out.push_back({f.kind, link, f.what + at_a, at_end(c.a, f.set), i});
    }
    out.push_back({"link-type", link, "link type reads non-coherent" + at_a,
                   [c](MachineDescription& d) { force_link_type(d, c.a, sim::nb_regs::kLinkTypeNoncoherent); }, i});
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

// A single fault that kills coherent link `link`: before discovery probes it
// or after discovery recorded it, and the processors discovery then reaches.
// None for a fault that leaves the link carrying traffic.
struct ExpectedLoss {
  size_t link = 0;
  bool before_discovery = true;
  std::vector<int> reached;  // the processors discovery still reaches, by position
};

std::optional<ExpectedLoss> expected_loss(const BoardFabric& whole, const MachineDescription& faulty, size_t link) {
  const auto has = [link](const std::vector<size_t>& links) {
    return std::find(links.begin(), links.end(), link) != links.end();
  };
  if (has(whole.lost) || has(whole.dying)) return std::nullopt;  // the description's own fault
  const BoardFabric after = board_fabric(faulty);
  if (!has(after.lost) && !has(after.dying)) return std::nullopt;
  return ExpectedLoss{link, has(after.lost), after.reached()};
}

LostLink judge_loss(const RunResult& r, const MachineDescription& m, const ExpectedLoss& expected) {
  const CoherentLinkDesc& c = m.coherent.at(expected.link);
  LostLink lost;
  lost.link = link_text(c);
  lost.before_discovery = expected.before_discovery;
  lost.reachable = expected.reached.size();
  lost.left_alone = left_alone_for_its_failure(r, c);
  lost.chains_numbered = chains_numbered(r, expected.reached);
  return lost;
}

// A campaign's run: a fresh board, the module run plainly (no stack watch, no
// access log), and only what a row shows read back (the report's views of
// routes, chains and links are a good part of a run and no row shows them);
// a run that loses a coherent link reads back the views its judgement needs.
CampaignRow run_bare(const MachineDescription& machine, const std::optional<ExpectedLoss>& loss) {
  sim::Board board;
  board.set_logging(false);
  build_board(machine, board);
  CampaignRow row;
  std::vector<Event> events;
  {
    PlatformPolicy policy(machine.platform);
    fabric_init(&policy.config());
    events = policy.events();
  }
  for (const Event& e : events) {
    if (e.event_class != EV_CLASS_INFO) row.reported.push_back(e);
  }
  row.nodes = nodes_kept(board);
  std::vector<sim::CheckResult> checks;
  if (loss) {
    RunResult r;
    r.events = events;
    read_back(board, machine, r);
    row.lost = judge_loss(r, machine, *loss);
    checks = r.checks;
  } else {
    checks = board_checks(board);
  }
  for (const sim::CheckResult& c : checks) {
    if (c.ok()) continue;
    row.failed_checks.push_back(c.name);
    if (row.first_problem.empty()) row.first_problem = c.problems.front();
  }
  return row;
}

CampaignRow run_one(const MachineDescription& machine, const BoardFabric& whole, const std::vector<SingleFault>& faults,
                    const std::vector<size_t>& chosen) {
  MachineDescription faulty = machine;
  for (size_t f : chosen) faults[f].apply(faulty);
  CampaignRow row;
  try {
    std::optional<ExpectedLoss> loss;
    if (chosen.size() == 1 && faults[chosen[0]].coherent)
      loss = expected_loss(whole, faulty, *faults[chosen[0]].coherent);
    row = run_bare(faulty, loss);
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

// "6 of 6", "1 of 6": the nodes that came up, out of the board's.
std::string nodes_text(const CampaignRow& row, const CampaignResult& c) {
  return std::to_string(row.nodes) + " of " + std::to_string(c.processors);
}

// What a run that lost a link missed: "1 of 6 reachable came up; the link is not given as left alone ...".
std::string lost_text(const LostLink& lost, size_t nodes) {
  std::string text = lost.link + ": " + std::to_string(nodes) + " of the " + std::to_string(lost.reachable) +
                     " processors discovery still reaches came up";
  if (!lost.left_alone) text += "; the link is not given as left alone for its Link Failure";
  if (!lost.chains_numbered) text += "; a chain of those processors is not all numbered";
  return text;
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
void write_rows(std::ostream& out, const CampaignResult& c, const std::vector<const CampaignRow*>& rows) {
  TextTable t({"#", "fault / module reported", "nodes", "checks"});
  for (const CampaignRow* row : rows) {
    t.add({std::to_string(row->index), row->fault_text(), nodes_text(*row, c), row->clean() ? "clean" : "FAIL"});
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
    if (row->lost && row->lost->before_discovery && !row->came_up_whole()) {
      out << "      lost:     " << wrap(lost_text(*row->lost, row->nodes), 84, "                ") << "\n";
    }
  }
}

// The proof a list that tolerates one lost link is made for: every single
// fault that kills a coherent link before discovery.
void write_lost_links(std::ostream& out, const CampaignResult& c) {
  const LostLinkCount n = count_lost_links(c);
  const size_t before = n.before_discovery, whole = n.came_up_whole, after = n.after_discovery;
  if (before + after == 0) return;
  std::string text = "Lost coherent links: " + plural(before, "single fault", "single faults") +
                     " killed a coherent link before discovery (a Link Failure that stays set, or rises at the end "
                     "discovery explores first); " +
                     std::to_string(whole) + " of them came up with every processor discovery still reaches, " +
                     "routes clean, the link left alone for its Link Failure and every chain of those processors " +
                     "numbered.";
  if (after > 0) {
    text += " " + plural(after, "fault", "faults") +
            " rose at the end discovery explores second, after it recorded the link: the routes cross a link that "
            "died after, which no topology list can take back.";
  }
  out << wrap(text, 100, "") << "\n\n";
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

bool left_alone_for_its_failure(const RunResult& r, const CoherentLinkDesc& c) {
  // The run shows a ganged link once, by its sublink 0.
  for (const LinkView& l : r.links) {
    const bool same_link = l.a.link == c.a.link || (l.ganged && l.a.link == (c.a.link & 3));
    if (!l.coherent || l.a.position != c.a.position || l.b.position != c.b.position || !same_link) continue;
    return std::any_of(l.left_alone.begin(), l.left_alone.end(),
                       [](const LeftAloneEnd& e) { return e.cause == LeftAloneCause::kLinkFailure; });
  }
  return false;
}

bool chains_numbered(const RunResult& r, const std::vector<int>& reached) {
  return std::all_of(r.chains.begin(), r.chains.end(), [&](const ChainView& chain) {
    const bool on_reached = std::find(reached.begin(), reached.end(), chain.position) != reached.end();
    return !on_reached ||
           std::all_of(chain.devices.begin(), chain.devices.end(), [](const DeviceView& d) { return d.numbered(); });
  });
}

bool CampaignRow::came_up_whole() const {
  return lost && lost->before_discovery && nodes == lost->reachable && clean() && lost->left_alone &&
         lost->chains_numbered;
}

bool CampaignResult::any_unclean() const {
  return std::any_of(rows.begin(), rows.end(), [](const CampaignRow& r) { return !r.clean(); });
}

bool CampaignResult::unclean_without_fault() const {
  return !rows.empty() && rows.front().index == 0 && !rows.front().clean();
}

LostLinkCount count_lost_links(const CampaignResult& c) {
  LostLinkCount n;
  for (const CampaignRow& row : c.rows) {
    if (!row.lost) continue;
    ++(row.lost->before_discovery ? n.before_discovery : n.after_discovery);
    n.came_up_whole += row.came_up_whole() ? 1 : 0;
  }
  return n;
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
  const BoardFabric whole = board_fabric(machine);
  const std::vector<std::vector<size_t>> runs = runs_of(faults, options.max_faults);
  CampaignResult result;
  result.machine = machine.name;
  result.file = machine.file;
  result.summary = machine.summary;
  result.processors = machine.processors.size();
  result.max_faults = options.max_faults;
  result.single_faults = faults.size();
  result.total_runs = runs.size();
  result.shard = options.shard;
  const size_t first = options.shard.begin(runs.size());
  const size_t count = options.shard.end(runs.size()) - first;
  Progress progress(options.progress, "campaign", count);
  result.rows = parallel_map<CampaignRow>(
      count, options.jobs,
      [&](size_t i) {
        CampaignRow row = run_one(machine, whole, faults, runs[first + i]);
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
      << ", each on a fresh board";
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
  write_lost_links(out, c);
  // Single faults: every run, with what the module reported. Pairs are many:
  // the runs that did not come up clean.
  std::vector<const CampaignRow*> shown;
  for (const CampaignRow& row : c.rows) {
    if (c.max_faults < 2 || !row.clean()) shown.push_back(&row);
  }
  if (c.max_faults >= 2) out << "Runs not clean (" << shown.size() << ")\n";
  if (!shown.empty()) write_rows(out, c, shown);
  out << "\n";
  write_campaign_verdict(out, c);
}

}  // namespace fabric_sim
