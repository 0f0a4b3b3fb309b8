#include "fabric-sim/campaign/merge.h"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>

namespace fabric_sim {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DescriptionError(path, 0, "", "cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool same_campaign(const CampaignResult& a, const CampaignResult& b) {
  return a.machine == b.machine && a.file == b.file && a.summary == b.summary && a.max_faults == b.max_faults &&
         a.boots == b.boots && a.single_faults == b.single_faults && a.total_runs == b.total_runs &&
         a.shard.count == b.shard.count;
}

// A shard holds exactly the runs its range names, in order.
bool holds_its_range(const CampaignResult& s) {
  const size_t first = s.shard.begin(s.total_runs);
  if (s.rows.size() != s.shard.end(s.total_runs) - first) return false;
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rows[i].index != first + i) return false;
  }
  return true;
}

}  // namespace

CampaignResult merge_campaigns(std::vector<CampaignResult> shards, const std::vector<std::string>& files) {
  if (shards.empty()) throw DescriptionError("merge", 0, "", "no shards given");
  std::vector<size_t> order(shards.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return shards[a].shard.index < shards[b].shard.index; });
  const CampaignResult& first = shards[order.front()];
  if (shards.size() != first.shard.count) {
    throw DescriptionError(files[order.front()], 0, "",
                           "a shard of " + std::to_string(first.shard.count) + ", but " +
                               std::to_string(shards.size()) + " shards were given");
  }
  CampaignResult merged = first;
  merged.rows.clear();
  merged.shard = Shard{};
  for (size_t k = 0; k < order.size(); ++k) {
    CampaignResult& s = shards[order[k]];
    const std::string& file = files[order[k]];
    if (!same_campaign(first, s)) throw DescriptionError(file, 0, "", "a shard of another campaign");
    if (s.shard.index != k + 1) {
      throw DescriptionError(
          file, 0, "",
          "shard " + std::to_string(k + 1) + " of " + std::to_string(first.shard.count) + " is missing or given twice");
    }
    if (!holds_its_range(s)) throw DescriptionError(file, 0, "", "the runs do not match the shard's range");
    std::move(s.rows.begin(), s.rows.end(), std::back_inserter(merged.rows));
  }
  return merged;
}

CampaignResult merge_shard_files(const std::vector<std::string>& files) {
  std::vector<CampaignResult> shards;
  for (const std::string& file : files) shards.push_back(read_campaign_json(read_file(file), file));
  return merge_campaigns(std::move(shards), files);
}

}  // namespace fabric_sim
