// The fault campaign: the machine run as described, then once per fault (each
// coherent link failed, each chain link failed, each device lacking a
// capability, ...) and, with two faults, once per pair of faults at two
// different places; each run on a fresh board, with what the module reported
// and whether the checks stayed clean. The runs are numbered in one fixed
// order, so that a shard is a range of it and merging shards is concatenation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/campaign/parallel.h"
#include "fabric-sim/description/description.h"
#include "fabric-sim/run/events.h"
#include "fabric-sim/run/run.h"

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
  std::optional<size_t> coherent;  // the index of the coherent link it is on, if it is on one
  std::string name() const { return where + ": " + what; }
};

// What a run shows of a coherent link that a fault killed: the run gives it
// as left alone for its Link Failure, and every chain on the processors
// discovery still reaches (by position) is numbered.
bool left_alone_for_its_failure(const RunResult& run, const CoherentLinkDesc& link);
bool chains_numbered(const RunResult& run, const std::vector<int>& reached);

// Every single fault the campaign tries on this machine, in a fixed order.
std::vector<SingleFault> single_faults(const MachineDescription& machine);

// A fault as a run's row keeps it.
struct FaultLabel {
  std::string kind, where, what;
};

// The check a run fails when the model refuses to build its board; the
// others are the model's own (sim::Board::check_all).
inline const char* const kModelRefusedCheck = "run";
// With two boots, a check the second boot fails is named with this after the check's own name.
inline const char* const kSecondBootSuffix = " (second boot)";

// A processor the module numbered in a run: its node number and its position.
struct NodePlace {
  uint8_t node = 0;
  int position = 0;
};

// A single fault that kills the coherent link it is on (board_fabric.h), and
// what the run came up with: a board whose topology list tolerates one lost
// link comes up with every processor discovery still reaches, its routes
// clean, the link left alone for its Link Failure, and every chain of those
// processors numbered.
struct LostLink {
  std::string link;              // "P0 L0 - P1 L0"
  bool before_discovery = true;  // false: rising at the end explored second, after discovery recorded the link
  size_t reachable = 0;          // the processors discovery still reaches without the link
  bool left_alone = false;       // the run gives the link as left alone, for its Link Failure
  bool chains_numbered = false;  // every device of a chain on the processors reached is numbered
};

struct CampaignRow {
  size_t index = 0;                // the run's number in the whole campaign; 0 is the machine without a fault
  std::vector<FaultLabel> faults;  // none, one or two
  size_t nodes = 0;                // the nodes that came up: the node count the module wrote
  // With two boots: the nodes the second boot, after the warm reset, ended with.
  size_t nodes_after_warm_reset = 0;
  // The processors numbered in this run, in position order: the numbers
  // depend on which links the faults left, so each run has its own.
  std::vector<NodePlace> numbered;
  std::optional<LostLink> lost;  // a single fault that kills a coherent link
  std::vector<Event> reported;   // the run's events other than progress (class info)
  // The checks that failed: the first boot's by name, and with two boots the
  // second boot's as "NAME (second boot)", and "convergence".
  std::vector<std::string> failed_checks;
  std::string first_problem;
  bool clean() const { return failed_checks.empty(); }
  std::string fault_text() const;  // "none", "P0 L2 D0: no slave/primary block + ..."
  // The position of the processor the module gave `node` in this run, if one has it.
  std::optional<int> position_of(unsigned node) const;
  // A link lost before discovery, and the run came up with all discovery reaches, clean, as LostLink says.
  bool came_up_whole() const;
};

struct CampaignResult {
  std::string machine;
  std::string file;
  std::string summary;                  // the description's one line
  std::string description_digest;       // what it ran: "fnv1a64:...", of the canonical description (merge_identity.h)
  std::vector<FaultView> board_faults;  // the description's own faults, in every run
  size_t processors = 0;                // the board's
  unsigned max_faults = 1;              // 1: single faults; 2: and every pair of them
  unsigned boots = 1;                   // 2: each run is a boot across a warm reset
  size_t single_faults = 0;
  size_t total_runs = 0;          // in the whole campaign, every shard together
  Shard shard;                    // the part of the runs this result holds
  std::optional<size_t> row;      // or the one run it holds (campaign --row)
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
  std::optional<size_t> row;         // only this run, instead of a shard; below campaign_runs()
  std::ostream* progress = nullptr;  // a terminal's progress line; null for none
};

CampaignResult run_campaign(const MachineDescription& machine, const CampaignOptions& options);

// How many runs the campaign of this machine has (the machine without a fault included).
size_t campaign_runs(const MachineDescription& machine, unsigned max_faults);
// The board of run `row`: the machine with that run's faults, named after
// the run, so that it can be run, traced and changed on its own.
MachineDescription campaign_run_machine(const MachineDescription& machine, unsigned max_faults, size_t row);
// That board as a description (campaign --row N --export FILE), with a
// header saying where it comes from.
// With two boots, the header says to run it so.
void write_campaign_run_description(std::ostream& out, const MachineDescription& machine, unsigned max_faults,
                                    size_t row, unsigned boots = 1);

// How many runs of each kind of fault there were and how many came up clean,
// in the order of fault_kinds(), kinds without a run left out. A run with two
// faults counts under each of its kinds.
struct KindCount {
  std::string kind;
  size_t runs = 0, clean = 0;
};
std::vector<KindCount> count_by_kind(const CampaignResult& campaign);

// The single faults that killed a coherent link: before discovery, how many
// of those came up whole, and after discovery recorded the link.
struct LostLinkCount {
  size_t before_discovery = 0, came_up_whole = 0, after_discovery = 0;
};
LostLinkCount count_lost_links(const CampaignResult& campaign);

void write_campaign(std::ostream& out, const CampaignResult& campaign);
// Only the closing line: how many runs left the checks clean.
void write_campaign_verdict(std::ostream& out, const CampaignResult& campaign);
void write_campaign_json(std::ostream& out, const CampaignResult& campaign);
// Reads what write_campaign_json wrote; `file` names it in messages (DescriptionError).
CampaignResult read_campaign_json(const std::string& text, const std::string& file);

}  // namespace fabric_sim
