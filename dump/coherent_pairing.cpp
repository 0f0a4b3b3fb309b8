#include "dump/coherent_pairing.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

namespace dump {
namespace {

constexpr uint32_t kSelf = 1;
constexpr int kUnassigned = -2;
constexpr int kUnpaired = -1;
// A route that does not arrive, or a link left without a far end, weighs
// more than any number of hops a fabric of eight nodes can have.
constexpr long kFailure = 1000;
constexpr long kSearchBudget = 200000;  // hypotheses looked at before the best so far is taken
constexpr int kMostHops = 8;
constexpr uint8_t kSublinkLinks = 4;  // links 4 to 7 are the second sublinks of links 0 to 3

struct End {
  uint8_t node;
  uint8_t link;
};

// The one link a route mask names: -1 for the node itself, -2 for none or several.
int single_link(uint32_t mask) {
  if (mask == kSelf) return -1;
  if (mask == 0 || (mask & (mask - 1)) != 0 || (mask & kSelf) != 0) return -2;
  return __builtin_ctz(mask) - 1;
}

class Search {
 public:
  explicit Search(const std::vector<NodeRoutes>& nodes) : nodes_(nodes) {
    for (size_t n = 0; n < nodes.size(); ++n) {
      index_of_node_[nodes[n].node] = static_cast<int>(n);
      for (uint8_t link : nodes[n].coherent_links) {
        end_index_[{nodes[n].node, link}] = static_cast<int>(ends_.size());
        ends_.push_back(End{nodes[n].node, link});
      }
    }
    peer_.assign(ends_.size(), kUnassigned);
  }

  Pairing run() {
    Pairing result;
    if (ends_.empty()) return result;
    step();
    for (size_t i = 0; i < best_.size(); ++i) {
      const int j = best_[i];
      if (j == kUnpaired) {
        result.notes.push_back("P" + std::to_string(position(ends_[i].node)) + " (node " +
                               std::to_string(ends_[i].node) + ") link " + std::to_string(ends_[i].link) +
                               " is coherent, but no other coherent link of the dump fits as its far end: left out");
      } else if (static_cast<size_t>(j) > i) {
        result.links.push_back(
            {ends_[i].node, ends_[i].link, ends_[static_cast<size_t>(j)].node, ends_[static_cast<size_t>(j)].link});
      }
    }
    const long unpaired = std::count(best_.begin(), best_.end(), kUnpaired);
    if (best_cost_ - unpaired * kFailure >= kFailure) {
      result.notes.push_back(
          "the routing tables do not deliver every request, response and broadcast under any "
          "pairing of the coherent links; the pairing taken fits best");
    }
    if (ties_ > 1) {
      result.notes.push_back("the routing tables fit " + std::to_string(ties_) +
                             " pairings of the coherent links equally well; the one taken follows the routes' own "
                             "links first");
    }
    if (looked_at_ >= kSearchBudget) {
      result.notes.push_back("the search for the pairing of the coherent links stopped after " +
                             std::to_string(kSearchBudget) + " pairings; the best one found is taken");
    }
    return result;
  }

 private:
  int position(uint8_t node) const { return index_of_node_.at(node); }

  std::optional<RouteMasks> entry(uint8_t at, uint8_t target) const {
    return nodes_[static_cast<size_t>(index_of_node_.at(at))].entries[target];
  }

  // Where a message leaving `at` over `link` arrives: the far node, or
  // kUnassigned when the pairing does not say yet, or kUnpaired when the link
  // leads nowhere.
  int far_node(uint8_t at, int link) const {
    const auto it = end_index_.find({at, static_cast<uint8_t>(link)});
    if (it == end_index_.end()) return kUnpaired;  // not a coherent link
    const int peer = peer_[static_cast<size_t>(it->second)];
    if (peer < 0) return peer;
    return ends_[static_cast<size_t>(peer)].node;
  }

  // Cost of one unicast route from `from` to `to` (the table entries for
  // `target` on the way, request or response masks): its hops, a failure, or
  // a lower bound while the pairing is incomplete.
  long walk(uint8_t from, uint8_t to, uint8_t target, bool response) const {
    uint8_t at = from;
    std::array<bool, 256> visited{};
    for (int hops = 0;; ++hops) {
      visited[at] = true;
      const std::optional<RouteMasks> e = entry(at, target);
      if (!e) return hops;  // the dump does not show it: no evidence either way
      const int link = single_link(response ? e->response : e->request);
      if (link == -1) return at == to ? hops : kFailure;
      if (link == -2) return kFailure;
      const int next = far_node(at, link);
      if (next == kUnassigned) return hops + 1;
      if (next == kUnpaired || visited[static_cast<size_t>(next)] || hops >= kMostHops) return kFailure;
      at = static_cast<uint8_t>(next);
    }
  }

  // A broadcast from `source` reaches every node once.
  long broadcast(uint8_t source, bool complete) const {
    std::array<bool, 256> reached{};
    reached[source] = true;
    std::vector<uint8_t> frontier{source};
    long cost = 0;
    size_t count = 1;
    bool shown = true;
    while (!frontier.empty()) {
      const uint8_t at = frontier.back();
      frontier.pop_back();
      const std::optional<RouteMasks> e = entry(at, source);
      if (!e) {
        shown = false;
        continue;
      }
      for (int link = 0; link < 31; ++link) {
        if ((e->broadcast & (2u << link)) == 0) continue;
        const int next = far_node(at, link);
        if (next == kUnassigned) continue;
        if (next == kUnpaired || reached[static_cast<size_t>(next)]) {
          cost += kFailure;
          continue;
        }
        reached[static_cast<size_t>(next)] = true;
        ++count;
        frontier.push_back(static_cast<uint8_t>(next));
      }
    }
    if (complete && shown && count < nodes_.size()) cost += kFailure;
    return cost;
  }

  long cost(bool complete) const {
    long total = 0;
    for (const NodeRoutes& s : nodes_) {
      for (const NodeRoutes& d : nodes_) {
        if (s.node == d.node) continue;
        total += walk(s.node, d.node, d.node, false);  // request from s to d
        total += walk(d.node, s.node, s.node, true);   // its response back
      }
      total += broadcast(s.node, complete);
    }
    for (size_t i = 0; i < peer_.size(); ++i) {
      if (peer_[i] == kUnpaired) total += kFailure;
      if (peer_[i] >= 0 && !sublinks_agree(i, static_cast<size_t>(peer_[i]))) total += kFailure;
    }
    return total;
  }

  // A link split in two joins one link of one other processor: sublink 0
  // (links 0 to 3) to sublink 0, and its second sublink (link + 4) to that
  // link's second sublink.
  bool sublinks_agree(size_t i, size_t j) const {
    const End a = ends_[i];
    const End b = ends_[j];
    if ((a.link >= kSublinkLinks) != (b.link >= kSublinkLinks)) return false;
    const int other_a = end_of(a.node, a.link ^ kSublinkLinks);
    const int other_b = end_of(b.node, b.link ^ kSublinkLinks);
    if (other_a < 0 || peer_[static_cast<size_t>(other_a)] < 0) return true;
    return peer_[static_cast<size_t>(other_a)] == other_b;
  }

  int end_of(uint8_t node, int link) const {
    const auto it = end_index_.find({node, static_cast<uint8_t>(link)});
    return it == end_index_.end() ? -1 : it->second;
  }

  // How strongly the tables say that end i leads to end j.
  int evidence(size_t i, size_t j) const {
    int score = 0;
    const End a = ends_[i];
    const End b = ends_[j];
    const uint32_t a_link = 2u << a.link;
    const uint32_t b_link = 2u << b.link;
    if (const auto e = entry(a.node, b.node)) score += (e->request == a_link) + (e->response == a_link);
    if (const auto e = entry(b.node, a.node)) score += (e->request == b_link) + (e->response == b_link);
    return score;
  }

  void step() {
    if (looked_at_ >= kSearchBudget) return;
    ++looked_at_;
    const auto open = std::find(peer_.begin(), peer_.end(), kUnassigned);
    const bool complete = open == peer_.end();
    const long c = cost(complete);
    if (c > best_cost_) return;
    if (complete) {
      if (c < best_cost_) {
        best_cost_ = c;
        best_ = peer_;
        ties_ = 1;
      } else {
        ++ties_;
      }
      return;
    }
    const size_t i = static_cast<size_t>(open - peer_.begin());
    std::vector<size_t> candidates;
    for (size_t j = i + 1; j < ends_.size(); ++j) {
      if (peer_[j] == kUnassigned && ends_[j].node != ends_[i].node) candidates.push_back(j);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t x, size_t y) { return evidence(i, x) > evidence(i, y); });
    for (size_t j : candidates) {
      peer_[i] = static_cast<int>(j);
      peer_[j] = static_cast<int>(i);
      step();
      peer_[i] = peer_[j] = kUnassigned;
    }
    peer_[i] = kUnpaired;
    step();
    peer_[i] = kUnassigned;
  }

  const std::vector<NodeRoutes>& nodes_;
  std::map<uint8_t, int> index_of_node_;
  std::map<std::pair<uint8_t, uint8_t>, int> end_index_;
  std::vector<End> ends_;
  std::vector<int> peer_;
  std::vector<int> best_;
  long best_cost_ = std::numeric_limits<long>::max();
  long ties_ = 0;
  long looked_at_ = 0;
};

}  // namespace

Pairing pair_coherent_links(const std::vector<NodeRoutes>& nodes) { return Search(nodes).run(); }

}  // namespace dump
