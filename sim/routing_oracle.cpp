// The routing check: follows the routing tables as programmed over the
// physical links, for every pair of nodes and every broadcast source. It knows
// nothing of topology graphs; a fabric passes when every request, response and
// broadcast arrives where it is addressed, once, without loops. On the way it
// notes the channel dependencies of the routes it follows.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/channel_dependencies.h"
#include "sim/processor_regs.h"

namespace sim {
namespace {

using nb_regs::kRouteSelf;

class RoutingOracle {
 public:
  // The channel dependencies of the routes are gathered only when asked for:
  // the plain check runs once per machine of a campaign.
  RoutingOracle(const Board& board, CheckResult* result, bool gather_dependencies = false)
      : board_(board), result_(result), gather_dependencies_(gather_dependencies) {}

  // Once run: the dependencies of the routes followed, which are all of them
  // when the check found nothing wrong.
  DependencyVerdict dependencies() const {
    DependencyVerdict verdict;
    verdict.determined = result_->ok();
    if (!verdict.determined) return verdict;
    verdict.request_cycle = request_dependencies_.find_cycle();
    verdict.response_cycle = response_dependencies_.find_cycle();
    return verdict;
  }

  void run() {
    if (!number_nodes()) return;
    const uint8_t n = static_cast<uint8_t>(position_.size());
    for (uint8_t a = 0; a < n; ++a) {
      for (uint8_t b = 0; b < n; ++b) {
        if (a == b) continue;
        follow(a, b, Route::kRequest);
        follow(b, a, Route::kResponse);
      }
    }
    for (uint8_t s = 0; s < n; ++s) broadcast(s);
  }

 private:
  enum class Route { kRequest, kResponse };

  // Node IDs of the processors with routing enabled: distinct, 0 to N - 1.
  bool number_nodes() {
    std::vector<int> members;
    for (int position = 0; position < board_.processor_count(); ++position) {
      if (board_.processor(position).routing_enabled()) members.push_back(position);
    }
    bool ok = true;
    for (int position : members) {
      const uint8_t id = board_.processor(position).node_id();
      auto found = position_.find(id);
      if (found != position_.end()) {
        problem("processors at positions " + std::to_string(found->second) + " and " + std::to_string(position) +
                " both hold node ID " + std::to_string(id));
        ok = false;
      } else {
        position_[id] = position;
      }
    }
    if (!ok) return false;
    for (const auto& [id, position] : position_) {
      if (id >= members.size()) {
        problem(where(position) + " holds node ID " + std::to_string(id) + ", but the " +
                std::to_string(members.size()) + " processors with routing enabled should be nodes 0 to " +
                std::to_string(members.size() - 1));
        ok = false;
      }
    }
    return ok;
  }

  // A request (or response) from node `from` for node `to`, hop by hop.
  void follow(uint8_t from, uint8_t to, Route route) {
    // Named only when something is wrong: the check follows every pair.
    const auto what = [&] {
      return std::string(route == Route::kRequest ? "the request" : "the response") + " from " + node(from) + " for " +
             node(to);
    };
    int position = position_.at(from);
    std::vector<bool> visited(board_.processor_count(), false);
    std::vector<Channel> hops;
    while (true) {
      visited[position] = true;
      const Processor& p = board_.processor(position);
      const uint32_t links = route == Route::kRequest ? p.request_links(to) : p.response_links(to);
      if (links == kRouteSelf) {
        if (p.node_id() != to) {
          problem(what() + " ends at " + node(p.node_id()) + ", whose route for " + node(to) + " names itself");
          return;
        }
        if (gather_dependencies_) {
          (route == Route::kRequest ? request_dependencies_ : response_dependencies_).add_route(hops);
        }
        return;
      }
      const uint8_t link = nb_regs::route_link(links);
      if (link == nb_regs::kNoRouteLink) {
        problem(what() + " stops at " + node(p.node_id()) + ": its route for " + node(to) +
                (links == 0 ? " names no link" : " names several links"));
        return;
      }
      const int next = step(what, position, link);
      if (next < 0) return;
      if (visited[next]) {
        problem(what() + " loops: " + node(p.node_id()) + " sends it on link " + std::to_string(link) + " back to " +
                node(board_.processor(next).node_id()));
        return;
      }
      if (gather_dependencies_) hops.push_back(Channel{p.node_id(), link, board_.processor(next).node_id()});
      position = next;
    }
  }

  // A broadcast from node s: at each node the entry for s says whether the
  // node takes it and on which links it goes on.
  void broadcast(uint8_t s) {
    const std::string what = "the broadcast from " + node(s);
    std::vector<int> arrivals(board_.processor_count(), 0);
    std::deque<int> pending{position_.at(s)};
    while (!pending.empty()) {
      const int position = pending.front();
      pending.pop_front();
      const Processor& p = board_.processor(position);
      if (++arrivals[position] > 1) {
        problem(what + " reaches " + node(p.node_id()) + " more than once" +
                (p.node_id() == s ? " (it comes back to its source)" : ""));
        continue;
      }
      const uint32_t links = p.broadcast_links(s);
      if (p.node_id() != s && (links & kRouteSelf) == 0) {
        problem(what + " passes " + node(p.node_id()) + " without being taken there");
      }
      for (uint8_t link = 0; link < p.link_count(); ++link) {
        if ((links >> (link + 1) & 1) == 0) continue;
        const int next = step([&what] { return what; }, position, link);
        if (next >= 0) pending.push_back(next);
      }
    }
    for (const auto& [id, position] : position_) {
      if (id != s && arrivals[position] == 0) problem(what + " never reaches " + node(id));
    }
  }

  // The processor at the far end of a link, or -1 after naming the dead end.
  template <class What>
  int step(const What& what, int position, uint8_t link) {
    const Processor& p = board_.processor(position);
    const LinkPeer peer = board_.peer(position, link);
    const auto leaving = [&] { return what() + " leaves " + node(p.node_id()) + " on link " + std::to_string(link); };
    if (peer.kind == LinkPeer::kNone) {
      problem(leaving() + ", which is not connected");
      return -1;
    }
    if (peer.kind == LinkPeer::kChain) {
      problem(leaving() + ", which leads to an IO chain");
      return -1;
    }
    if (!board_.processor(peer.position).routing_enabled()) {
      problem(leaving() + " to " + where(peer.position) + ", whose routing is not enabled");
      return -1;
    }
    return peer.position;
  }

  std::string where(int position) const { return "the processor at position " + std::to_string(position); }
  std::string node(uint8_t id) const {
    auto found = position_.find(id);
    return "node " + std::to_string(id) +
           (found == position_.end() ? std::string() : " (position " + std::to_string(found->second) + ")");
  }
  void problem(const std::string& text) { result_->problems.push_back(text); }

  const Board& board_;
  CheckResult* result_;
  bool gather_dependencies_;
  std::map<uint8_t, int> position_;  // node ID -> physical position
  ChannelDependencies request_dependencies_;
  ChannelDependencies response_dependencies_;
};

}  // namespace

CheckResult Board::check_routing() const {
  CheckResult result{"routing", {}};
  RoutingOracle(*this, &result).run();
  return result;
}

DependencyVerdict Board::check_channel_dependencies() const {
  CheckResult routing{"routing", {}};
  RoutingOracle oracle(*this, &routing, true);
  oracle.run();
  return oracle.dependencies();
}

}  // namespace sim
