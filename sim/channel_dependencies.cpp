/*
 * Collects which channel waits on which from the hops of routes, searches that graph for a cycle
 * and puts the outcome into words. Routes are added first; find_cycle then runs a fresh search
 * over the stored relation and leaves it unchanged, so more routes can follow. The text functions
 * work from the channels or verdict they are given.
 */
#include "sim/channel_dependencies.h"

#include <algorithm>

namespace sim {
namespace {

// Depth-first search over the waits-on relation, channels in order: a channel
// met again while it is still on the search path closes a cycle.
class CycleSearch {
 public:
  explicit CycleSearch(const std::map<Channel, std::set<Channel>>& waits_on) : waits_on_(waits_on) {}

  std::vector<Channel> run() {
    for (const auto& entry : waits_on_) {
      if (visit(entry.first)) return cycle_;
    }
    return {};
  }

 private:
  enum class Mark { kOnPath, kDone };

  bool visit(const Channel& channel) {
    auto mark = marks_.find(channel);
    if (mark != marks_.end()) {
      if (mark->second == Mark::kOnPath) {
        // With the path A, B, C and C waiting on B, the cycle is B, C: A only leads to it and is
        // cut off.
        cycle_.assign(std::find(path_.begin(), path_.end(), channel), path_.end());
        return true;
      }
      return false;
    }
    marks_[channel] = Mark::kOnPath;
    path_.push_back(channel);
    auto next = waits_on_.find(channel);
    if (next != waits_on_.end()) {
      for (const Channel& waited : next->second) {
        if (visit(waited)) return true;
      }
    }
    // All that is reachable from here has been searched without a cycle. Were the channel left on
    // the path, a second route into it would pass for a cycle.
    path_.pop_back();
    marks_[channel] = Mark::kDone;
    return false;
  }

  const std::map<Channel, std::set<Channel>>& waits_on_;
  std::map<Channel, Mark> marks_;
  std::vector<Channel> path_;
  std::vector<Channel> cycle_;
};

}  // namespace

void ChannelDependencies::add_route(const std::vector<Channel>& hops) {
  // Starting at 1 makes a route of one hop or none add nothing.
  for (size_t i = 1; i < hops.size(); ++i) add(hops[i - 1], hops[i]);
}

std::vector<Channel> ChannelDependencies::find_cycle() const { return CycleSearch(waits_on_).run(); }

std::string channel_text(const Channel& channel) {
  return "N" + std::to_string(channel.node) + " L" + std::to_string(channel.link) + ">N" + std::to_string(channel.to);
}

std::string cycle_text(const std::vector<Channel>& cycle) {
  std::string text;
  for (const Channel& channel : cycle) text += (text.empty() ? "" : ", ") + channel_text(channel);
  return text;
}

std::string verdict_text(const DependencyVerdict& verdict) {
  // Tested first because empty cycles prove nothing when a route did not arrive.
  if (!verdict.determined) return "not determined: some route does not arrive";
  if (verdict.acyclic()) return "acyclic, requests and responses";
  const auto part = [](const char* kind, const std::vector<Channel>& cycle) {
    return std::string(kind) + (cycle.empty() ? " acyclic" : " cycle " + cycle_text(cycle));
  };
  return part("requests", verdict.request_cycle) + "; " + part("responses", verdict.response_cycle);
}

}  // namespace sim
