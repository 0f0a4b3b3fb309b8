// `fabric-sim merge`: joins the JSON of a campaign's shards, run anywhere,
// into the campaign a single run gives.
#pragma once

#include <string>
#include <vector>

#include "fabric-sim/campaign/campaign.h"

namespace fabric_sim {

// Joins shards of one campaign, given in any order. Throws DescriptionError
// (naming the file) when they are not every shard of one campaign, once each:
// the first shard whose identity (the description's digest, the machine,
// the fault options and counts, the shard count) differs from the first
// given is named with the field that differs.
CampaignResult merge_campaigns(std::vector<CampaignResult> shards, const std::vector<std::string>& files);

// Reads the shards' files (each at most kMaxDescriptionBytes, refused
// unread past that) and merges them.
CampaignResult merge_shard_files(const std::vector<std::string>& files);

}  // namespace fabric_sim
