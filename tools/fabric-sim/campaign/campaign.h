// The fault campaign: the machine run as described, then once per fault (each
// coherent link failed, each chain link failed, each device lacking a
// capability, ...) and, with two faults, once per pair of faults at two
// different places; each run on a fresh board, with what the module reported
// and whether the checks stayed clean. The runs are numbered in one fixed
// order, so that a shard is a range of it and merging shards is concatenation.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/campaign/parallel.h"
#include "fabric-sim/description/description.h"
#include "fabric-sim/run/events.h"

namespace fabric_sim {

// The kinds of fault the campaign tries, in the order the report counts them.
struct FaultKind {
  const char* name;     // "link-stuck"
  const char* meaning;  // "Link Failure that stays set"
};
const std::vector<FaultKind>& fault_kinds();

struct SingleFault {
  std::string kind;   // a name of fault_kinds()
  std::string where;  // "P0 L1 - P2 L0", "P0 L2 chain link", "P0 L2 D1": two faults of a pair are at two places
  std::string what;   // "stuck Link Failure at both ends"
  std::function<void(MachineDescription&)> apply;
  std::string name() const { return where + ": " + what; }
};

// Every single fault the campaign tries on this machine, in a fixed order.
std::vector<SingleFault> single_faults(const MachineDescription& machine);

// A fault as a run's row keeps it.
struct FaultLabel {
  std::string kind, where, what;
};

struct CampaignRow {
  size_t index = 0;                // the run's number in the whole campaign; 0 is the machine without a fault
  std::vector<FaultLabel> faults;  // none, one or two
  size_t nodes = 0;
  // With two boots: the nodes the second boot, after the warm reset, ended with.
  size_t nodes_after_warm_reset = 0;
  std::vector<Event> reported;  // the run's events other than progress (class info)
  // The checks that failed: the first boot's by name, and with two boots the
  // second boot's as "NAME (second boot)", and "convergence".
  std::vector<std::string> failed_checks;
  std::string first_problem;
  bool clean() const { return failed_checks.empty(); }
  std::string fault_text() const;  // "none", "P0 L2 D0: no slave/primary block + ..."
};

struct CampaignResult {
  std::string machine;
  std::string file;
  std::string summary;      // the description's one line
  unsigned max_faults = 1;  // 1: single faults; 2: and every pair of them
  unsigned boots = 1;       // 2: each run is a boot across a warm reset
  size_t single_faults = 0;
  size_t total_runs = 0;          // in the whole campaign, every shard together
  Shard shard;                    // the part of the runs this result holds
  std::vector<CampaignRow> rows;  // runs shard.begin(total_runs) to shard.end(total_runs), in order

  bool any_unclean() const;
  // The machine without a fault fails its checks (false when this shard does not hold that run).
  bool unclean_without_fault() const;
};

struct CampaignOptions {
  unsigned max_faults = 1;
  // 1: each run is one boot; 2: a boot, a warm reset and a second boot, clean
  // only when both boots are and the second converges (sim/boot.h).
  unsigned boots = 1;
  unsigned jobs = 0;  // 0: every core
  Shard shard;
  std::ostream* progress = nullptr;  // a terminal's progress line; null for none
};

CampaignResult run_campaign(const MachineDescription& machine, const CampaignOptions& options);

// How many runs of each kind of fault there were and how many came up clean,
// in the order of fault_kinds(), kinds without a run left out. A run with two
// faults counts under each of its kinds.
struct KindCount {
  std::string kind;
  size_t runs = 0, clean = 0;
};
std::vector<KindCount> count_by_kind(const CampaignResult& campaign);

void write_campaign(std::ostream& out, const CampaignResult& campaign);
// Only the closing line: how many runs left the checks clean.
void write_campaign_verdict(std::ostream& out, const CampaignResult& campaign);
void write_campaign_json(std::ostream& out, const CampaignResult& campaign);
// Reads what write_campaign_json wrote; `file` names it in messages (DescriptionError).
CampaignResult read_campaign_json(const std::string& text, const std::string& file);

}  // namespace fabric_sim
