#include "topology/topology_generator.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <stdexcept>

#include "coherent/topology_catalogue.h"

namespace topology {
namespace {

constexpr uint8_t kNone = 0xFF;
constexpr uint8_t kSelfRoutes = 0xFF;  // routes byte of a diagonal cell: request and response to the node itself

struct Shape {
  int n = 0;
  std::array<std::array<bool, 8>, 8> linked{};
  NodeTable distance{};
};

NodeTable distances(int n, const std::array<std::array<bool, 8>, 8>& linked) {
  NodeTable d;
  for (auto& row : d) row.fill(kNone);
  for (int s = 0; s < n; ++s) {
    d[s][s] = 0;
    std::deque<int> pending{s};
    while (!pending.empty()) {
      const int x = pending.front();
      pending.pop_front();
      for (int y = 0; y < n; ++y) {
        if (linked[x][y] && d[s][y] == kNone) {
          d[s][y] = static_cast<uint8_t>(d[s][x] + 1);
          pending.push_back(y);
        }
      }
    }
  }
  return d;
}

Shape shape_of(int nodes, const std::vector<Link>& links) {
  if (nodes < 1 || nodes > 8) throw std::invalid_argument(std::to_string(nodes) + " nodes; a graph has 1 to 8");
  Shape s;
  s.n = nodes;
  for (const Link& l : links) {
    if (l.a < 0 || l.a >= nodes || l.b < 0 || l.b >= nodes) {
      throw std::invalid_argument("a link between " + std::to_string(l.a) + " and " + std::to_string(l.b) +
                                  " names a processor outside 0 to " + std::to_string(nodes - 1));
    }
    if (l.a == l.b) throw std::invalid_argument("processor " + std::to_string(l.a) + " is linked to itself");
    s.linked[l.a][l.b] = s.linked[l.b][l.a] = true;
  }
  s.distance = distances(nodes, s.linked);
  for (int b = 0; b < nodes; ++b) {
    if (s.distance[0][b] == kNone) {
      throw std::invalid_argument("processor " + std::to_string(b) + " is not connected to processor 0");
    }
  }
  return s;
}

// next[a][b]: the node a passes packets for b to (b itself when linked).
using NextHops = NodeTable;

sim::Channel channel(int a, int b) {
  return sim::Channel{static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(b)};
}

// Shortest paths chosen so that no dependency cycle arises. Pairs are decided
// nearest first, so that the node a route passes to has decided its own route
// for the target already: each choice adds at most one dependency, which is
// refused when it closes a cycle. Within one distance, the pair with the
// fewest acceptable choices goes first (the first in target, then source
// order on a tie), and a pair left with none sends the search back at once.
// Candidates are tried in increasing node order within a bound on the steps,
// so the result is the same on every run.
class ShortestSearch {
 public:
  explicit ShortestSearch(const Shape& shape) : shape_(shape) {
    for (int a = 0; a < shape.n; ++a) {
      next_[a].fill(kNone);
      for (int b = 0; b < shape.n; ++b) {
        if (shape.distance[a][b] == 1) next_[a][b] = static_cast<uint8_t>(b);
        if (shape.distance[a][b] >= 2) pairs_.push_back({a, b});
      }
    }
    std::stable_sort(pairs_.begin(), pairs_.end(), [&](const Pair& x, const Pair& y) {
      const uint8_t dx = shape.distance[x.a][x.b], dy = shape.distance[y.a][y.b];
      return dx != dy ? dx < dy : x.b != y.b ? x.b < y.b : x.a < y.a;
    });
  }

  std::optional<NextHops> run() {
    if (!decide(pairs_.size())) return std::nullopt;
    return next_;
  }
  long steps() const { return steps_; }
  bool bounded() const { return steps_ > kStepBound; }

 private:
  struct Pair {
    int a, b;
  };
  using Reach = std::array<uint64_t, 64>;  // [channel]: the channels it waits on, directly or not
  static constexpr long kStepBound = 200000;

  static int channel_id(int from, int to) { return from * 8 + to; }

  int distance(const Pair& p) const { return shape_.distance[p.a][p.b]; }
  bool decided(const Pair& p) const { return next_[p.a][p.b] != kNone; }

  // Choosing c for the pair makes channel a>c wait on c>(c's next hop for b).
  bool acceptable(const Pair& p, int c) const {
    if (!shape_.linked[p.a][c] || shape_.distance[c][p.b] + 1 != distance(p)) return false;
    const int from = channel_id(p.a, c), to = channel_id(c, next_[c][p.b]);
    return ((reach_[to] >> from) & 1) == 0 && from != to;
  }

  int choices(const Pair& p) const {
    int count = 0;
    for (int c = 0; c < shape_.n; ++c) count += acceptable(p, c) ? 1 : 0;
    return count;
  }

  void add_wait(int from, int to) {
    const uint64_t gained = reach_[to] | uint64_t{1} << to;
    for (int x = 0; x < 64; ++x) {
      if (x == from || ((reach_[x] >> from) & 1)) reach_[x] |= gained;
    }
  }

  // The undecided pair to decide next, or none when a pair has no choice left.
  std::optional<size_t> next_pair() const {
    std::optional<size_t> best;
    int best_choices = 0, level = 0;
    for (size_t i = 0; i < pairs_.size(); ++i) {
      if (decided(pairs_[i])) continue;
      if (level == 0) level = distance(pairs_[i]);
      if (distance(pairs_[i]) != level) break;
      const int n = choices(pairs_[i]);
      if (n == 0) return std::nullopt;
      if (!best || n < best_choices) {
        best = i;
        best_choices = n;
      }
    }
    return best;
  }

  bool decide(size_t left) {
    if (left == 0) return true;
    if (++steps_ > kStepBound) return false;
    const std::optional<size_t> i = next_pair();
    if (!i) return false;
    const Pair p = pairs_[*i];
    const Reach saved = reach_;
    for (int c = 0; c < shape_.n; ++c) {
      if (!acceptable(p, c)) continue;
      add_wait(channel_id(p.a, c), channel_id(c, next_[c][p.b]));
      next_[p.a][p.b] = static_cast<uint8_t>(c);
      if (decide(left - 1)) return true;
      next_[p.a][p.b] = kNone;
      reach_ = saved;
      if (steps_ > kStepBound) return false;
    }
    return false;
  }

  const Shape& shape_;
  std::vector<Pair> pairs_;
  NextHops next_{};
  Reach reach_{};
  long steps_ = 0;
};

// Up*/down* order over the breadth-first tree from a root: nodes ranked by
// (depth, number); a link towards a lower rank goes up, the other way down.
struct UpDown {
  const Shape& shape;
  int root;
  int rank(int x) const { return shape.distance[root][x] * 8 + x; }
  bool down(int from, int to) const { return shape.linked[from][to] && rank(to) > rank(from); }
  bool up(int from, int to) const { return shape.linked[from][to] && rank(to) < rank(from); }

  // Hops from each node to b on links that all go down; -1 where there is no such path.
  std::array<int, 8> down_hops(int b) const {
    std::array<int, 8> hops;
    hops.fill(-1);
    hops[b] = 0;
    std::deque<int> pending{b};
    while (!pending.empty()) {
      const int q = pending.front();
      pending.pop_front();
      for (int p = 0; p < shape.n; ++p) {
        if (down(p, q) && hops[p] < 0) {
          hops[p] = hops[q] + 1;
          pending.push_back(p);
        }
      }
    }
    return hops;
  }
};

// For each target, the nodes that reach it going down only do so on a
// shortest such path; every other node goes up first, to the neighbour of
// lower rank with the shortest route, so a route never goes up after going
// down. Nodes are taken in rank order, so that neighbour's route is known.
NextHops updown_routes(const Shape& shape, int root) {
  const UpDown order{shape, root};
  std::vector<int> by_rank(shape.n);
  std::iota(by_rank.begin(), by_rank.end(), 0);
  std::sort(by_rank.begin(), by_rank.end(), [&](int x, int y) { return order.rank(x) < order.rank(y); });
  NextHops next;
  for (auto& row : next) row.fill(kNone);
  for (int b = 0; b < shape.n; ++b) {
    const std::array<int, 8> down = order.down_hops(b);
    std::array<int, 8> length = down;
    for (const int c : by_rank) {
      for (int x = 0; x < shape.n && down[c] > 0 && next[c][b] == kNone; ++x) {
        if (order.down(c, x) && down[x] == down[c] - 1) next[c][b] = static_cast<uint8_t>(x);
      }
      for (int u = 0; u < shape.n && down[c] < 0; ++u) {
        if (order.up(c, u) && (next[c][b] == kNone || length[u] + 1 < length[c])) {
          next[c][b] = static_cast<uint8_t>(u);
          length[c] = length[u] + 1;
        }
      }
    }
  }
  return next;
}

NodeTable route_lengths(const Shape& shape, const NextHops& next) {
  NodeTable hops{};
  for (int a = 0; a < shape.n; ++a) {
    for (int b = 0; b < shape.n; ++b) {
      for (int x = a; x != b; x = next[x][b]) ++hops[a][b];
    }
  }
  return hops;
}

unsigned total_hops(const Shape& shape, const NodeTable& hops) {
  unsigned total = 0;
  for (int a = 0; a < shape.n; ++a) {
    for (int b = 0; b < shape.n; ++b) total += hops[a][b];
  }
  return total;
}

// broadcast[a][s]: the nodes a passes broadcasts from s on to, as a mask: the
// children of a in the breadth-first tree from s, where each node hangs from
// its lowest-numbered neighbour one hop nearer to s.
NodeTable broadcast_masks(const Shape& shape) {
  NodeTable masks{};
  for (int s = 0; s < shape.n; ++s) {
    for (int x = 0; x < shape.n; ++x) {
      if (x == s) continue;
      for (int parent = 0; parent < shape.n; ++parent) {
        if (shape.linked[parent][x] && shape.distance[s][parent] + 1 == shape.distance[s][x]) {
          masks[parent][s] = static_cast<uint8_t>(masks[parent][s] | 1u << x);
          break;
        }
      }
    }
  }
  return masks;
}

std::vector<uint8_t> encode(const Shape& shape, const NextHops& next) {
  const NodeTable masks = broadcast_masks(shape);
  std::vector<uint8_t> bytes{static_cast<uint8_t>(shape.n)};
  for (int a = 0; a < shape.n; ++a) {
    for (int b = 0; b < shape.n; ++b) {
      bytes.push_back(masks[a][b]);
      bytes.push_back(a == b ? kSelfRoutes : static_cast<uint8_t>(next[a][b] * 0x11));
    }
  }
  return bytes;
}

// A mapping of fabric nodes onto graph nodes under which both are linked
// alike, tried in increasing order with a mapping given up as soon as two of
// its nodes disagree.
bool fits(const Shape& shape, fabric::TopologyGraph graph, int depth, std::array<int, 8>& perm, unsigned used) {
  if (depth == shape.n) return true;
  for (int c = 0; c < shape.n; ++c) {
    if (used & (1u << c)) continue;
    bool agree = !fabric::graph_is_linked(graph, static_cast<uint8_t>(c), static_cast<uint8_t>(c));
    for (int k = 0; k < depth && agree; ++k) {
      agree = shape.linked[depth][k] ==
              fabric::graph_is_linked(graph, static_cast<uint8_t>(c), static_cast<uint8_t>(perm[k]));
    }
    if (!agree) continue;
    perm[depth] = c;
    if (fits(shape, graph, depth + 1, perm, used | 1u << c)) return true;
  }
  return false;
}

}  // namespace

uint8_t GeneratedGraph::longest_route() const {
  uint8_t longest = 0;
  for (const auto& row : hops) longest = std::max(longest, *std::max_element(row.begin(), row.end()));
  return longest;
}

GeneratedGraph generate_topology(int nodes, const std::vector<Link>& links) {
  const Shape shape = shape_of(nodes, links);
  GeneratedGraph g;
  g.nodes = static_cast<uint8_t>(nodes);
  g.distance = shape.distance;
  ShortestSearch search(shape);
  std::optional<NextHops> next = search.run();
  g.search_steps = search.steps();
  g.search_bounded = search.bounded();
  if (next) {
    g.hops = route_lengths(shape, *next);
  } else {
    // The root whose routes add the fewest hops in all; the lowest on a tie.
    for (int root = 0; root < nodes; ++root) {
      const NextHops candidate = updown_routes(shape, root);
      const NodeTable hops = route_lengths(shape, candidate);
      if (!next || total_hops(shape, hops) < total_hops(shape, g.hops)) {
        next = candidate;
        g.hops = hops;
        g.updown_root = static_cast<uint8_t>(root);
      }
    }
    for (int a = 0; a < nodes; ++a) {
      for (int b = 0; b < nodes; ++b) {
        if (g.hops[a][b] > shape.distance[a][b]) {
          g.longer.push_back(
              LongerRoute{static_cast<uint8_t>(a), static_cast<uint8_t>(b), g.hops[a][b], shape.distance[a][b]});
        }
      }
    }
  }
  g.bytes = encode(shape, *next);
  g.dependencies = graph_dependencies(g.bytes);
  return g;
}

sim::DependencyVerdict graph_dependencies(const std::vector<uint8_t>& graph) {
  sim::DependencyVerdict verdict;
  if (graph.empty() || graph.size() != 1u + 2u * graph[0] * graph[0]) return verdict;
  const int n = graph[0];
  sim::ChannelDependencies requests, responses;
  for (const bool request : {true, false}) {
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        if (a == b) continue;
        std::vector<sim::Channel> hops;
        for (int x = a; x != b;) {
          const uint8_t routes = graph[2 + 2 * (x * n + b)];
          const int y = request ? routes & 0xF : routes >> 4;
          if (y >= n || y == x || hops.size() >= static_cast<size_t>(n)) return verdict;
          hops.push_back(channel(x, y));
          x = y;
        }
        (request ? requests : responses).add_route(hops);
      }
    }
  }
  verdict.determined = true;
  verdict.request_cycle = requests.find_cycle();
  verdict.response_cycle = responses.find_cycle();
  return verdict;
}

std::optional<int> builtin_graph_fitting(int nodes, const std::vector<Link>& links) {
  const Shape shape = shape_of(nodes, links);
  int index = 0;
  for (fabric::TopologyList list = fabric::builtin_topologies(); *list != nullptr; ++list, ++index) {
    if (fabric::graph_node_count(*list) != nodes) continue;
    std::array<int, 8> perm{};
    if (fits(shape, *list, 0, perm, 0)) return index;
  }
  return std::nullopt;
}

}  // namespace topology
