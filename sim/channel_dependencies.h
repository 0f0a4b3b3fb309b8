// Channel dependencies of a fabric's routes. A packet that arrives at node b
// over channel a->b and leaves on b->c holds the first while it waits for the
// second: the route makes channel b->c a dependency of channel a->b. When
// those dependencies form a cycle, packets of that kind (requests, or
// responses, each on channels of their own) can wait on each other for ever.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

// One direction of a link: node `node` sends on its link `link` to node `to`.
struct Channel {
  uint8_t node = 0;
  uint8_t link = 0;
  uint8_t to = 0;
  bool operator<(const Channel& other) const {
    return node != other.node ? node < other.node : link != other.link ? link < other.link : to < other.to;
  }
  bool operator==(const Channel& other) const { return node == other.node && link == other.link && to == other.to; }
};

class ChannelDependencies {
 public:
  // A route's hops in travel order; each hop depends on the one after it.
  void add_route(const std::vector<Channel>& hops);
  // The dependency `from` waits on `to`.
  void add(const Channel& from, const Channel& to) { waits_on_[from].insert(to); }
  // A cycle of dependencies, each channel waiting on the next and the last on
  // the first, starting from the smallest channel that lies on a cycle found
  // by a search in channel order; empty when there is no cycle.
  std::vector<Channel> find_cycle() const;

 private:
  std::map<Channel, std::set<Channel>> waits_on_;
};

// What the routes of a run leave: each kind of packet's dependencies free of
// cycles, or one cycle of them. Determined only when every route could be
// followed to its end (otherwise the routing check says why).
struct DependencyVerdict {
  bool determined = false;
  std::vector<Channel> request_cycle;   // empty: no cycle
  std::vector<Channel> response_cycle;  // empty: no cycle
  bool acyclic() const { return determined && request_cycle.empty() && response_cycle.empty(); }
};

// "N0 L1>N2" for a channel of node IDs and link numbers.
std::string channel_text(const Channel& channel);
// "N0 L1>N2, N2 L0>N3, N3 L2>N0" for a cycle.
std::string cycle_text(const std::vector<Channel>& cycle);
// "acyclic", "not determined, ..." or the cycles, for reports.
std::string verdict_text(const DependencyVerdict& verdict);

}  // namespace sim
