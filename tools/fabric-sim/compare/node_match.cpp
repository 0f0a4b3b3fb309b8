#include "fabric-sim/compare/node_match.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

namespace fabric_sim {
namespace {

constexpr int kNone = 0xFF;  // sorts after every node number, so the identity is tried first

using LinkKey = std::tuple<int, int, int, int>;  // node, link, node, link with the lower end first

LinkKey key(int node_a, int link_a, int node_b, int link_b) {
  if (std::tie(node_b, link_b) < std::tie(node_a, link_a)) return {node_b, link_b, node_a, link_a};
  return {node_a, link_a, node_b, link_b};
}

// The node number the run gave the processor at a position; none for one
// discovery never reached.
std::optional<int> run_node(const sim::Board& board, int position) {
  if (position == board.boot_position()) return 0;
  const sim::Processor& p = board.processor(position);
  if (!p.routing_enabled()) return std::nullopt;
  return p.node_id();
}

// The run's coherent links as the board joins them, in the run's node
// numbers. Read from the board, not from the routing tables: after a
// coherent failure the tables are discovery's temporary ones.
std::set<LinkKey> board_keys(const sim::Board& board) {
  std::set<LinkKey> keys;
  for (int position = 0; position < board.processor_count(); ++position) {
    const std::optional<int> node = run_node(board, position);
    for (uint8_t link = 0; node && link < board.processor(position).link_count(); ++link) {
      const sim::LinkPeer peer = board.peer(position, link);
      if (peer.kind != sim::LinkPeer::kProcessor) continue;
      const std::optional<int> far = run_node(board, peer.position);
      if (far) keys.insert(key(*node, link, *far, peer.link));
    }
  }
  return keys;
}

const dump::ImportedProcessor* processor_of(const dump::ImportedMachine& m, int node) {
  const int position = m.position_of(static_cast<uint8_t>(node));
  return position < 0 ? nullptr : &m.processors[static_cast<size_t>(position)];
}

class Matcher {
 public:
  Matcher(const dump::ImportedMachine& machine, const dump::ImportedMachine& run, const sim::Board& board)
      : machine_(machine), run_(run), run_links_(board_keys(board)) {
    for (const dump::ImportedChain& c : run.chains) run_chains_.insert({c.node, c.link});
  }

  // to[machine position] = run node, or kNone.
  int score(const std::vector<int>& to) const {
    int total = 0;
    for (const dump::ImportedCoherentLink& c : machine_.coherent) {
      const int a = to_node(to, c.node_a), b = to_node(to, c.node_b);
      if (a != kNone && b != kNone && run_links_.count(key(a, c.link_a, b, c.link_b)) != 0) total += 4;
    }
    for (const dump::ImportedChain& c : machine_.chains) {
      const int n = to_node(to, c.node);
      if (n != kNone && run_chains_.count({n, c.link}) != 0) total += 2;
    }
    for (size_t i = 0; i < machine_.processors.size(); ++i) {
      const dump::ImportedProcessor* played = to[i] == kNone ? nullptr : processor_of(run_, to[i]);
      if (played == nullptr) continue;
      for (const dump::ImportedProcessorLink& l : machine_.processors[i].links) {
        if (l.link < played->links.size() && played->links[l.link].kind == l.kind) ++total;
      }
    }
    return total;
  }

 private:
  int to_node(const std::vector<int>& to, uint8_t machine_node) const {
    const int position = machine_.position_of(machine_node);
    return position < 0 ? kNone : to[static_cast<size_t>(position)];
  }

  const dump::ImportedMachine& machine_;
  const dump::ImportedMachine& run_;
  std::set<LinkKey> run_links_;
  std::set<std::pair<int, int>> run_chains_;
};

int position_of_module_node(const sim::Board& board, uint8_t node) {
  if (node == 0) return board.boot_position();
  return board.position_of_node(node);
}

}  // namespace

std::vector<MatchedNode> match_nodes(const dump::ImportedMachine& machine, const dump::ImportedMachine& run,
                                     const sim::Board& board) {
  const size_t n = machine.processors.size();
  // Candidates for the machine's processors in its node order: the run's
  // nodes, padded with "none" where the run has fewer.
  std::vector<int> candidates;
  for (const dump::ImportedProcessor& p : run.processors) candidates.push_back(p.node);
  std::sort(candidates.begin(), candidates.end());
  while (candidates.size() < n) candidates.push_back(kNone);
  Matcher matcher(machine, run, board);
  std::vector<int> best;
  int best_score = -1;
  // The boot processor is node 0 on both sides: only the others are permuted.
  const bool boot_fixed = !candidates.empty() && candidates[0] == 0 && n > 0 && machine.processors[0].node == 0;
  auto first = candidates.begin() + (boot_fixed ? 1 : 0);
  do {
    const std::vector<int> to(candidates.begin(), candidates.begin() + static_cast<long>(n));
    const int s = matcher.score(to);
    if (s > best_score) {
      best_score = s;
      best = to;
    }
  } while (std::next_permutation(first, candidates.end()));

  std::vector<MatchedNode> nodes;
  for (size_t i = 0; i < n; ++i) {
    MatchedNode m;
    m.machine = machine.processors[i].node;
    if (best[i] != kNone) {
      m.module = static_cast<uint8_t>(best[i]);
      m.position = position_of_module_node(board, *m.module);
    }
    nodes.push_back(m);
  }
  return nodes;
}

size_t matched_links(const dump::ImportedMachine& machine, const sim::Board& board,
                     const std::vector<MatchedNode>& nodes) {
  const std::set<LinkKey> run_links = board_keys(board);
  auto module_of = [&](uint8_t node) -> int {
    for (const MatchedNode& m : nodes) {
      if (m.machine == node) return m.module ? *m.module : kNone;
    }
    return kNone;
  };
  size_t count = 0;
  for (const dump::ImportedCoherentLink& c : machine.coherent) {
    const int a = module_of(c.node_a), b = module_of(c.node_b);
    if (a != kNone && b != kNone && run_links.count(key(a, c.link_a, b, c.link_b)) != 0) ++count;
  }
  return count;
}

}  // namespace fabric_sim
