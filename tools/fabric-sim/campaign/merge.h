// `fabric-sim merge`: joins the JSON of a campaign's shards, run anywhere,
// into the campaign a single run gives.
#pragma once

#include <string>
#include <vector>

#include "fabric-sim/campaign/campaign.h"

namespace fabric_sim {

// Joins shards of one campaign, given in any order. Throws DescriptionError
// (naming the file) when they are not every shard of one campaign, once each.
CampaignResult merge_campaigns(std::vector<CampaignResult> shards, const std::vector<std::string>& files);

// Reads the shards' files and merges them.
CampaignResult merge_shard_files(const std::vector<std::string>& files);

}  // namespace fabric_sim
