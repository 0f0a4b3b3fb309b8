#include "fabric-sim/campaign/merge.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>

namespace fabric_sim {
namespace {

// A shard is held to the size of a description, and refused past it
// unread: a device without end (/dev/zero) costs one read of 16 MiB.
std::string read_shard(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw DescriptionError(path, 0, "", "is a directory, not a shard");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DescriptionError(path, 0, "", "cannot be read");
  try {
    return read_bounded(in, path);
  } catch (const DescriptionError&) {
    throw DescriptionError(
        path, 0, "", "is larger than " + std::to_string(kMaxDescriptionBytes >> 20) + " MiB, the most a shard may be");
  }
}

// What makes two shards parts of one campaign, as the JSON names it: the
// same description (its digest), faults, fault count, boots and shard count. The
// tool's version is not here: reading refuses any but this tool's.
struct IdentityField {
  const char* name;
  std::string (*of)(const CampaignResult&);
};

const IdentityField kIdentity[] = {
    {"description_digest", [](const CampaignResult& c) { return c.description_digest; }},
    {"machine.name", [](const CampaignResult& c) { return c.machine; }},
    {"machine.file", [](const CampaignResult& c) { return c.file; }},
    {"machine.summary", [](const CampaignResult& c) { return c.summary; }},
    {"max_faults", [](const CampaignResult& c) { return std::to_string(c.max_faults); }},
    {"boots", [](const CampaignResult& c) { return std::to_string(c.boots); }},
    {"single_faults", [](const CampaignResult& c) { return std::to_string(c.single_faults); }},
    {"total_runs", [](const CampaignResult& c) { return std::to_string(c.total_runs); }},
    {"shard.count", [](const CampaignResult& c) { return std::to_string(c.shard.count); }},
};

// Every shard against the first given: the first that differs is named, with the field and both values.
void check_one_campaign(const std::vector<CampaignResult>& shards, const std::vector<std::string>& files) {
  for (size_t k = 1; k < shards.size(); ++k) {
    for (const IdentityField& field : kIdentity) {
      const std::string here = field.of(shards[k]), there = field.of(shards.front());
      if (here != there) {
        throw DescriptionError(
            files[k], 0, field.name,
            "\"" + here + "\", but " + files.front() + " has \"" + there + "\": a shard of another campaign");
      }
    }
  }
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
  check_one_campaign(shards, files);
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
  for (const std::string& file : files) shards.push_back(read_campaign_json(read_shard(file), file));
  return merge_campaigns(std::move(shards), files);
}

}  // namespace fabric_sim
