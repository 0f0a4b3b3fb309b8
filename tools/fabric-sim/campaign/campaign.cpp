#include "fabric-sim/campaign/campaign.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "fabric-sim/campaign/board_fabric.h"
#include "fabric-sim/campaign/merge_identity.h"
#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/description_writer.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/report/text_table.h"
#include "fabric-sim/run/policy.h"
#include "fabric-sim/run/run.h"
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

// One call of the module on the board as it stands, and what a row keeps of it.
struct BareBoot {
  std::vector<Event> reported;      // the events other than progress (class info)
  std::vector<NodePlace> numbered;  // in position order
  size_t nodes = 0;                 // the node count the module wrote
  std::optional<LostLink> lost;     // judged when the run is to lose a coherent link
  std::vector<sim::CheckResult> checks;
};

BareBoot boot_bare(const MachineDescription& machine, const sim::Board& board,
                   const std::optional<ExpectedLoss>& loss) {
  BareBoot boot;
  std::vector<Event> events;
  {
    PlatformPolicy policy(machine.platform);
    fabric_init(&policy.config());
    events = policy.events();
  }
  for (const Event& e : events) {
    if (e.event_class != EV_CLASS_INFO) boot.reported.push_back(e);
  }
  for (int position = 0; position < board.processor_count(); ++position) {
    const sim::Processor& p = board.processor(position);
    if (p.routing_enabled()) boot.numbered.push_back(NodePlace{p.node_id(), position});
  }
  boot.nodes = nodes_kept(board);
  if (loss) {
    RunResult r;
    r.events = events;
    read_back(board, machine, r);
    boot.lost = judge_loss(r, machine, *loss);
    boot.checks = r.checks;
  } else {
    boot.checks = board_checks(board);
  }
  return boot;
}

// A failed check by its name; the second boot's are named "NAME (second boot)".
void add_failed(CampaignRow& row, const sim::CheckResult& c, const std::string& boot = "") {
  if (c.ok()) return;
  row.failed_checks.push_back(c.name + boot);
  if (row.first_problem.empty()) row.first_problem = c.problems.front() + boot;
}

// A campaign's run: a fresh board, the module run plainly (no stack watch, no
// access log), and only what a row shows read back (the report's views of
// routes, chains and links are a good part of a run and no row shows them);
// a run that loses a coherent link reads back the views its judgement needs.
// With two boots, the board is warm-reset and the module run again.
CampaignRow run_bare(const MachineDescription& machine, const std::optional<ExpectedLoss>& loss, unsigned boots) {
  sim::Board board;
  board.set_logging(false);
  build_board(machine, board);
  CampaignRow row;
  const auto take_first = [&row](BareBoot& first) {
    row.reported = std::move(first.reported);
    row.numbered = std::move(first.numbered);
    row.nodes = first.nodes;
    row.lost = std::move(first.lost);
    for (const sim::CheckResult& c : first.checks) add_failed(row, c);
  };
  if (boots < 2) {
    BareBoot boot = boot_bare(machine, board, loss);
    take_first(boot);
    return row;
  }
  // What the row reports, and the lost link it judges, are the first boot's;
  // a second boot that went another way shows in its checks and in the
  // convergence check.
  auto both = sim::boot_across_warm_reset(
      board, [&](int number) { return boot_bare(machine, board, number == 1 ? loss : std::nullopt); });
  take_first(both.first.record);
  row.nodes_after_warm_reset = both.second.record.nodes;
  for (const sim::CheckResult& c : both.second.record.checks) add_failed(row, c, kSecondBootSuffix);
  add_failed(row, both.convergence);
  return row;
}

MachineDescription with_faults(const MachineDescription& machine, const std::vector<SingleFault>& faults,
                               const std::vector<size_t>& chosen) {
  MachineDescription faulty = machine;
  for (size_t f : chosen) faults[f].apply(faulty);
  return faulty;
}

CampaignRow run_one(const MachineDescription& machine, const BoardFabric& whole, const std::vector<SingleFault>& faults,
                    const std::vector<size_t>& chosen, unsigned boots) {
  const MachineDescription faulty = with_faults(machine, faults, chosen);
  CampaignRow row;
  try {
    std::optional<ExpectedLoss> loss;
    if (chosen.size() == 1 && faults[chosen[0]].coherent)
      loss = expected_loss(whole, faulty, *faults[chosen[0]].coherent);
    row = run_bare(faulty, loss, boots);
  } catch (const std::exception& e) {
    // The model refused the machine (a combination it cannot build): the run counts as not clean.
    row.failed_checks = {kModelRefusedCheck};
    row.first_problem = e.what();
  }
  for (size_t f : chosen) row.faults.push_back({faults[f].kind, faults[f].where, faults[f].what});
  return row;
}

// The fields of an event that name a node: the module's numbers.
bool names_a_node(const std::string& field) { return field == "node" || field == "far_node" || field == "new_node"; }

// "EV_HW_CRC_ERROR node=1 (P2) link=0 crc_errors=1": each node the run numbered with its position beside it.
std::string event_text(const CampaignRow& row, const Event& e) {
  std::string text = e.name();
  const std::string fields = e.fields_text();
  const std::vector<EventField> named = e.fields();
  std::istringstream words(fields);
  std::string word;
  for (size_t i = 0; words >> word; ++i) {
    text += " " + word;
    if (i >= named.size() || !names_a_node(named[i].name)) continue;
    if (const std::optional<int> position = row.position_of(named[i].value))
      text += " (" + processor_name(*position) + ")";
  }
  return text;
}

std::string reported_text(const CampaignRow& row) {
  if (row.reported.empty()) return "nothing";
  std::string text;
  for (const Event& e : row.reported) text += (text.empty() ? "" : "; ") + event_text(row, e);
  return text;
}

std::string failed_text(const CampaignRow& row) {
  std::string text;
  for (const std::string& c : row.failed_checks) text += (text.empty() ? "" : ", ") + c;
  return text + ": " + row.first_problem;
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
  std::string text = count_of(c.single_faults, "single fault", "single faults");
  if (c.max_faults >= 2) text += " and " + count_of(pair_runs(c), "pair", "pairs") + " of them";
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

// The report's width: every line fits 100 columns.
constexpr size_t kReportWidth = 100;

// A row's faults as the lines of its cell, at most `width` columns each: one
// fault a line, the second of a pair after "+ ", a fault too long wrapped.
std::vector<std::string> fault_lines(const CampaignRow& row, size_t width) {
  if (row.faults.empty()) return {"none"};
  std::vector<std::string> lines;
  for (size_t i = 0; i < row.faults.size(); ++i) {
    const FaultLabel& f = row.faults[i];
    std::istringstream wrapped(wrap((i == 0 ? "" : "+ ") + f.where + ": " + f.what, width, "  "));
    for (std::string line; std::getline(wrapped, line);) lines.push_back(line);
  }
  return lines;
}

std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The runs, each with its faults, the nodes and the checks, then what the
// module reported below it; the fault column wraps so that a line fits the width.
void write_rows(std::ostream& out, const CampaignResult& c, const std::vector<const CampaignRow*>& rows) {
  // The nodes column gives the nodes that came up out of the board's: "6 of 6".
  const size_t nodes_width = std::string("8 of 8").size();
  const std::string fault_heading = "fault / module reported", tail_heading = padded("nodes", nodes_width) + "  checks";
  size_t index_width = 1;
  for (const CampaignRow* row : rows) index_width = std::max(index_width, std::to_string(row->index).size());
  const size_t budget = kReportWidth - (2 + index_width + 2) - 2 - tail_heading.size();
  size_t fault_width = fault_heading.size();
  for (const CampaignRow* row : rows) {
    for (const std::string& line : fault_lines(*row, budget)) fault_width = std::max(fault_width, line.size());
  }
  const std::string gap(2 + index_width + 2, ' ');
  out << "  " << padded("#", index_width) << "  " << padded(fault_heading, fault_width) << "  " << tail_heading << "\n";
  for (const CampaignRow* row : rows) {
    const std::vector<std::string> lines = fault_lines(*row, budget);
    out << "  " << padded(std::to_string(row->index), index_width) << "  " << padded(lines[0], fault_width) << "  "
        << padded(nodes_text(*row, c), nodes_width) << "  " << (row->clean() ? "clean" : "FAIL") << "\n";
    for (size_t i = 1; i < lines.size(); ++i) out << gap << lines[i] << "\n";
    out << "      reported: " << wrap(reported_text(*row), kReportWidth - 16, "                ") << "\n";
    if (!row->clean())
      out << "      failed:   " << wrap(failed_text(*row), kReportWidth - 16, "                ") << "\n";
    if (row->lost && row->lost->before_discovery && !row->came_up_whole()) {
      out << "      lost:     " << wrap(lost_text(*row->lost, row->nodes), kReportWidth - 16, "                ")
          << "\n";
    }
  }
  out << "  "
      << wrap(
             "Faults are placed by processor position (P0 to P7, in the order described); the nodes in what the "
             "module reported are the numbers it gave in that run, with the position beside: node=1 (P2).",
             kReportWidth - 2, "  ")
      << "\n";
}

// The faults the description itself gives the board: every run has them.
void write_board_faults(std::ostream& out, const CampaignResult& c) {
  if (c.board_faults.empty()) return;
  out << "The board's own faults, in every run (run 0 has only these)\n";
  TextTable t({"link", "fault"});
  for (const FaultView& f : c.board_faults) t.add({f.where, f.what});
  t.print(out);
  out << "\n";
}

// The proof a list that tolerates one lost link is made for: every single
// fault that kills a coherent link before discovery.
void write_lost_links(std::ostream& out, const CampaignResult& c) {
  const LostLinkCount n = count_lost_links(c);
  const size_t before = n.before_discovery, whole = n.came_up_whole, after = n.after_discovery;
  if (before + after == 0) return;
  std::string text = "Lost coherent links: " + count_of(before, "single fault", "single faults") +
                     " killed a coherent link before discovery (a Link Failure that stays set, or rises at the end "
                     "discovery explores first); " +
                     std::to_string(whole) + " of them came up with every processor discovery still reaches, " +
                     "routes clean, the link left alone for its Link Failure and every chain of those processors " +
                     "numbered.";
  if (after > 0) {
    text += " " + count_of(after, "fault", "faults") +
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

std::optional<int> CampaignRow::position_of(unsigned node) const {
  for (const NodePlace& n : numbered) {
    if (n.node == node) return n.position;
  }
  return std::nullopt;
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
  result.description_digest = description_digest(machine);
  result.board_faults = fault_views(machine);
  result.processors = machine.processors.size();
  result.max_faults = options.max_faults;
  result.boots = options.boots;
  result.single_faults = faults.size();
  result.total_runs = runs.size();
  result.shard = options.shard;
  result.row = options.row;
  if (options.row && *options.row >= runs.size()) {
    throw std::out_of_range("run " + std::to_string(*options.row) + " of a campaign of runs 0 to " +
                            std::to_string(runs.size() - 1));
  }
  const size_t first = options.row ? *options.row : options.shard.begin(runs.size());
  const size_t count = options.row ? 1 : options.shard.end(runs.size()) - first;
  Progress progress(options.progress, "campaign", count);
  result.rows = parallel_map<CampaignRow>(
      count, options.jobs,
      [&](size_t i) {
        CampaignRow row = run_one(machine, whole, faults, runs[first + i], options.boots);
        row.index = first + i;
        return row;
      },
      &progress);
  return result;
}

size_t campaign_runs(const MachineDescription& machine, unsigned max_faults) {
  return runs_of(single_faults(machine), max_faults).size();
}

MachineDescription campaign_run_machine(const MachineDescription& machine, unsigned max_faults, size_t row) {
  const std::vector<SingleFault> faults = single_faults(machine);
  const std::vector<std::vector<size_t>> runs = runs_of(faults, max_faults);
  MachineDescription board = with_faults(machine, faults, runs.at(row));
  board.name = machine.name + "-run-" + std::to_string(row);
  return board;
}

void write_campaign_run_description(std::ostream& out, const MachineDescription& machine, unsigned max_faults,
                                    size_t row, unsigned boots) {
  const std::vector<SingleFault> faults = single_faults(machine);
  const std::vector<std::vector<size_t>> runs = runs_of(faults, max_faults);
  std::string added;
  for (size_t f : runs.at(row)) added += (added.empty() ? "" : " + ") + faults[f].name();
  const std::string options = std::string(max_faults >= 2 ? " --faults 2" : "") + (boots >= 2 ? " --boots 2" : "");
  const std::string run = boots >= 2 ? "`fabric-sim run --boots 2`" : "`fabric-sim run`";
  // Each paragraph wrapped to the width, the comment's "# " included.
  const std::string header =
      wrap("Run " + std::to_string(row) + " of the fault campaign of " + machine.name + " (" + machine.file +
               "): the board as described, with " + (added.empty() ? std::string("no fault added") : added) + ".",
           kReportWidth - 2, "") +
      "\n" +
      wrap("Written by fabric-sim campaign" + options + " --row " + std::to_string(row) + " --export; " + run +
               " on this file runs the same board.",
           kReportWidth - 2, "");
  write_description(out, campaign_run_machine(machine, max_faults, row), header);
}

namespace {

// The closing line: how many runs left the checks clean.
std::string verdict_text(const CampaignResult& c) {
  if (c.row) {
    const CampaignRow& row = c.rows.at(0);
    std::string failed;
    for (const std::string& check : row.failed_checks) failed += (failed.empty() ? "" : ", ") + check;
    return "Run " + std::to_string(*c.row) +
           (row.clean() ? " left the checks clean." : " did not leave the checks clean (" + failed + " failed).");
  }
  struct {
    size_t runs = 0, clean = 0;
  } single, pairs;
  for (const CampaignRow& row : c.rows) {
    auto& n = row.faults.size() >= 2 ? pairs : single;
    if (row.faults.empty()) continue;
    ++n.runs;
    if (row.clean()) ++n.clean;
  }
  std::string text = std::to_string(single.clean) + " of " + std::to_string(single.runs) + " single faults ";
  if (c.max_faults >= 2) text += "and " + std::to_string(pairs.clean) + " of " + std::to_string(pairs.runs) + " pairs ";
  text += "left the checks clean";
  if (c.unclean_without_fault()) text += "; the machine fails its checks even without a fault";
  return text + ".";
}

}  // namespace

// One line, for scripts (-q); the report wraps it.

namespace {

// "fabric-sim campaign: board (board.toml), 39 single faults, ...": what the report holds.
std::string campaign_heading(const CampaignResult& c) {
  std::string text = "fabric-sim campaign: " + c.machine + " (" + c.file + "), " + campaign_size(c);
  const char* const across = c.boots >= 2 ? ", a boot across a warm reset" : "";
  if (c.row) {
    return text + "; run " + std::to_string(*c.row) + " of runs 0 to " + std::to_string(c.total_runs - 1) + across;
  }
  text += c.boots >= 2 ? ", each a boot across a warm reset on a fresh board" : ", each on a fresh board";
  if (c.shard.count > 1) {
    const size_t first = c.shard.begin(c.total_runs), end = c.shard.end(c.total_runs);
    text += "; shard " + std::to_string(c.shard.index) + " of " + std::to_string(c.shard.count) + ": ";
    text += first == end ? "no runs" : "runs " + std::to_string(first) + " to " + std::to_string(end - 1);
    text += " of runs 0 to " + std::to_string(c.total_runs - 1);
  }
  return text;
}

}  // namespace

void write_campaign_verdict(std::ostream& out, const CampaignResult& c) { out << verdict_text(c) << "\n"; }

void write_campaign(std::ostream& out, const CampaignResult& c) {
  out << wrap(campaign_heading(c), kReportWidth, "  ") << "\n\n";
  write_board_faults(out, c);
  if (!c.row) {
    write_kind_counts(out, c);
    write_lost_links(out, c);
  }
  // Single faults: every run, with what the module reported. Pairs are many:
  // the runs that did not come up clean.
  std::vector<const CampaignRow*> shown;
  for (const CampaignRow& row : c.rows) {
    if (c.row || c.max_faults < 2 || !row.clean()) shown.push_back(&row);
  }
  if (c.max_faults >= 2 && !c.row) out << "Runs not clean (" << shown.size() << ")\n";
  if (!shown.empty()) write_rows(out, c, shown);
  out << "\n" << wrap(verdict_text(c), kReportWidth, "") << "\n";
}

}  // namespace fabric_sim
