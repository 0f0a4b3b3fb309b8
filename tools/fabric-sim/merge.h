// `fabric-sim merge`: joins the JSON of a campaign's shards, run anywhere,
// into the campaign a single run gives.
#pragma once

#include <string>
#include <vector>

#include "fabric-sim/campaign.h"
#include "fabric-sim/command.h"

namespace fabric_sim {

// Joins shards of one campaign, given in any order. Throws DescriptionError
// (naming the file) when they are not every shard of one campaign, once each.
CampaignResult merge_campaigns(std::vector<CampaignResult> shards, const std::vector<std::string>& files);

// Reads the shards' files and merges them.
CampaignResult merge_shard_files(const std::vector<std::string>& files);

// What campaign and merge both print: the report (or only its closing line
// with -q), the JSON, and the exit status.
struct CampaignOutputs {
  std::string json;
  bool quiet = false;
  std::string fail_on;  // "unclean": exit 1 when any run is not clean
};
extern const char* const kCampaignExitStatuses;
void add_campaign_outputs(CLI::App& app, CampaignOutputs& outputs);
int write_campaign_outputs(const CampaignResult& result, const CampaignOutputs& outputs, std::ostream& out,
                           std::ostream& err);

Command add_merge_command(CLI::App& tool);

}  // namespace fabric_sim
