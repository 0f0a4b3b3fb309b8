// The fault campaign: the machine run once per single fault (each coherent
// link failed, each chain link failed, each device lacking a capability, ...),
// each run on a fresh board, with what the module reported and whether the
// checks stayed clean.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/description.h"
#include "fabric-sim/events.h"

namespace fabric_sim {

struct SingleFault {
  std::string name;  // "P0 L1 - P2 L0: Link Failure stuck at both ends"
  std::function<void(MachineDescription&)> apply;
};

// Every single fault the campaign tries on this machine, in a fixed order.
std::vector<SingleFault> single_faults(const MachineDescription& machine);

struct CampaignRow {
  std::string fault;  // "none" for the run without a fault
  size_t nodes = 0;
  std::vector<Event> reported;  // the run's events other than progress (class info)
  std::vector<std::string> failed_checks;
  std::string first_problem;
  bool clean() const { return failed_checks.empty(); }
};

struct CampaignResult {
  std::string machine;
  std::string file;
  std::vector<CampaignRow> rows;  // row 0: the machine without a fault
};

// Runs the machine as described, then once per single fault. Progress goes to
// `progress` (stderr in the tool) when it is not null.
CampaignResult run_campaign(const MachineDescription& machine, std::ostream* progress);
void write_campaign(std::ostream& out, const CampaignResult& campaign);
void write_campaign_json(std::ostream& out, const CampaignResult& campaign);

}  // namespace fabric_sim
