/*
 * Replays link discovery on a board with chosen links removed, and gathers the distinct results
 * into a list of routing graphs. tolerant_list discovers the whole fabric first, then the fabric
 * left by each loss from losses_up_to, and compares them by shape key. A shape seen before only
 * gains another loss in its serves; a new one gets a graph from graph_of. Graphs are only appended
 * while the list is built, because the map from shape to graph holds their positions.
 */
#include "topology/tolerant_list.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace topology {
namespace {

constexpr int kMaxProcessors = 8;
constexpr int kMaxLinks = 8;
constexpr int kNotReached = -1;

std::string end_name(const LinkEnd& end) {
  return "P" + std::to_string(end.processor) + " L" + std::to_string(end.link);
}

void check_end(const Fabric& fabric, const LinkEnd& end) {
  if (end.processor < 0 || end.processor >= fabric.processors) {
    throw std::invalid_argument("link end " + end_name(end) + " names a processor outside 0 to " +
                                std::to_string(fabric.processors - 1));
  }
  if (end.link < 0 || end.link >= kMaxLinks) {
    throw std::invalid_argument("link end " + end_name(end) + " names a link outside 0 to 7");
  }
}

void check_fabric(const Fabric& fabric) {
  // Must precede the table below, whose size comes from this count.
  if (fabric.processors < 1 || fabric.processors > kMaxProcessors) {
    throw std::invalid_argument(std::to_string(fabric.processors) + " processors; a fabric has 1 to 8");
  }
  if (fabric.boot < 0 || fabric.boot >= fabric.processors) {
    throw std::invalid_argument("boot processor " + std::to_string(fabric.boot) + " is not on the board");
  }
  std::vector<std::vector<bool>> used(fabric.processors, std::vector<bool>(kMaxLinks, false));
  for (const CoherentLink& l : fabric.links) {
    for (const LinkEnd& end : {l.a, l.b}) {
      // Has to come before the lookup: both numbers of the end index the table.
      check_end(fabric, end);
      if (used[end.processor][end.link]) throw std::invalid_argument("two links share the end " + end_name(end));
      used[end.processor][end.link] = true;
    }
    if (l.a.processor == l.b.processor) {
      throw std::invalid_argument("processor " + std::to_string(l.a.processor) + " is linked to itself");
    }
  }
}

// Turns a loss into one flag per link of the fabric. The indices may come in any order, but each
// must name an existing link and appear once.
std::vector<bool> lost_links(const Fabric& fabric, const Loss& lost) {
  std::vector<bool> gone(fabric.links.size(), false);
  for (const int i : lost) {
    if (i < 0 || static_cast<size_t>(i) >= fabric.links.size()) {
      throw std::invalid_argument("a loss names link " + std::to_string(i) + " of " +
                                  std::to_string(fabric.links.size()));
    }
    if (gone[i]) throw std::invalid_argument("a loss names link " + std::to_string(i) + " twice");
    gone[i] = true;
  }
  return gone;
}

// A link seen from one of its ends.
struct Outgoing {
  // The link number at the near end, not an index into Fabric::links.
  int link = 0;
  LinkEnd far;
};

// Each processor's links that are not lost, in increasing link number.
std::vector<std::vector<Outgoing>> outgoing_links(const Fabric& fabric, const std::vector<bool>& gone) {
  std::vector<std::vector<Outgoing>> out(fabric.processors);
  for (size_t i = 0; i < fabric.links.size(); ++i) {
    if (gone[i]) continue;
    const CoherentLink& l = fabric.links[i];
    // Each surviving link is entered under both its processors, so discovery can meet it from
    // whichever end it explores first.
    out[l.a.processor].push_back({l.a.link, l.b});
    out[l.b.processor].push_back({l.b.link, l.a});
  }
  for (auto& links : out) {
    // The fabric may list its links in any order, but discovery's numbering depends on this one.
    // No two entries of a processor tie, since check_fabric refuses a shared end.
    std::sort(links.begin(), links.end(), [](const Outgoing& x, const Outgoing& y) { return x.link < y.link; });
  }
  return out;
}

// Every choice of `count` indices below `links`, in increasing order.
void add_losses(int links, int count, int first, Loss& chosen, std::vector<Loss>& out) {
  // With 3 links and a count of 2 this collects {0,1}, {0,2} and {1,2}. A count above the number
  // of links never gets here and adds nothing.
  if (static_cast<int>(chosen.size()) == count) {
    out.push_back(chosen);
    return;
  }
  for (int i = first; i < links; ++i) {
    chosen.push_back(i);
    // Starting the next level at i + 1 keeps the indices strictly increasing, so no choice appears
    // twice in another order.
    add_losses(links, count, i + 1, chosen, out);
    chosen.pop_back();
  }
}

// The graph of the processors discovery reached, numbered in increasing
// processor order, with every link left between them.
ListedGraph graph_of(const Fabric& fabric, const DiscoveredFabric& found) {
  ListedGraph listed;
  listed.graph_processor = found.node_processor;
  std::sort(listed.graph_processor.begin(), listed.graph_processor.end());
  std::vector<int> graph_node(fabric.processors, kNotReached);
  for (size_t i = 0; i < listed.graph_processor.size(); ++i) {
    graph_node[listed.graph_processor[i]] = static_cast<int>(i);
  }
  for (const CoherentLink& l : found.links) {
    // Discovery's node numbers are translated in two steps, node to processor to graph node. With
    // node_processor {2, 0, 3} the sorted processors are {0, 2, 3}, so discovered node 0 is
    // processor 2 and becomes graph node 1.
    listed.links.push_back(
        {graph_node[found.node_processor[l.a.processor]], graph_node[found.node_processor[l.b.processor]]});
  }
  listed.graph = generate_topology(found.nodes(), listed.links);
  // This is the fewest for the shape because tolerant_list calls here only for the first loss that
  // leaves it, and losses come with smaller counts first.
  listed.lost_links = static_cast<int>(found.lost.size());
  return listed;
}

}  // namespace

std::vector<Link> DiscoveredFabric::node_links() const {
  std::vector<Link> out;
  // Link numbers are dropped, and two links between one pair give two equal entries.
  for (const CoherentLink& l : links) out.push_back({l.a.processor, l.b.processor});
  return out;
}

// Discovery explores nodes in number order and, on each, its links in
// increasing number; a link whose far end was explored before was recorded
// from there, and a processor met for the first time takes the next number.
DiscoveredFabric discover(const Fabric& fabric, const Loss& lost) {
  // Checked before outgoing_links, which indexes by processor without checks of its own.
  check_fabric(fabric);
  const std::vector<std::vector<Outgoing>> outgoing = outgoing_links(fabric, lost_links(fabric, lost));
  DiscoveredFabric found;
  found.lost = lost;
  std::sort(found.lost.begin(), found.lost.end());
  std::vector<int> node_of(fabric.processors, kNotReached);
  node_of[fabric.boot] = 0;
  found.node_processor.push_back(fabric.boot);
  // nodes() grows as processors are found, so the loop also visits those added on the way and ends
  // once no explored node leads to a new one. Processors that the loss cut off get no number.
  for (int node = 0; node < found.nodes(); ++node) {
    for (const Outgoing& o : outgoing[found.node_processor[node]]) {
      // A reference, so the number assigned below is also what later links to this processor see.
      int& far_node = node_of[o.far.processor];
      // A link between nodes 0 and 1 is recorded while exploring 0 and skipped from 1. Parallel
      // links are all recorded from the lower node.
      if (far_node != kNotReached && far_node < node) continue;
      if (far_node == kNotReached) {
        // Read before the push_back, when the count equals the index the processor is about to
        // take.
        far_node = found.nodes();
        found.node_processor.push_back(o.far.processor);
      }
      found.links.push_back({{node, o.link}, {far_node, o.far.link}});
    }
  }
  return found;
}

// The empty loss is left out; tolerant_list enters it itself. Four links with a tolerance of 2
// give 4 + 6 = 10 losses.
std::vector<Loss> losses_up_to(int links, int tolerate) {
  std::vector<Loss> out;
  Loss chosen;
  for (int count = 1; count <= tolerate; ++count) add_losses(links, count, 0, chosen, out);
  return out;
}

std::vector<std::vector<uint8_t>> TolerantList::bytes() const {
  std::vector<std::vector<uint8_t>> list;
  for (const ListedGraph& g : graphs) list.push_back(g.graph.bytes);
  return list;
}

size_t TolerantList::graph_serving(const Loss& loss) const {
  // The serves lists hold increasing indices, so {3, 1} has to be looked up as {1, 3}.
  Loss sorted = loss;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < graphs.size(); ++i) {
    const std::vector<Loss>& serves = graphs[i].serves;
    if (std::find(serves.begin(), serves.end(), sorted) != serves.end()) return i;
  }
  throw std::invalid_argument("the list was made for losses of up to " + std::to_string(tolerate) +
                              " links, not for this one of " + std::to_string(loss.size()));
}

TolerantList tolerant_list(const Fabric& fabric, int tolerate) {
  if (tolerate < 0 || tolerate > kMostTolerated) {
    throw std::invalid_argument("--tolerate " + std::to_string(tolerate) + ": 0, 1 or 2 lost links");
  }
  const DiscoveredFabric whole = discover(fabric);
  if (whole.nodes() != fabric.processors) {
    for (int p = 0; p < fabric.processors; ++p) {
      // Fewer nodes than processors means some were not reached; the lowest-numbered of them is
      // named in the error.
      if (std::find(whole.node_processor.begin(), whole.node_processor.end(), p) == whole.node_processor.end()) {
        throw std::invalid_argument("processor " + std::to_string(p) + " is not connected to the boot processor");
      }
    }
  }
  TolerantList list;
  list.tolerate = tolerate;
  list.graphs.push_back(graph_of(fabric, whole));
  list.graphs.back().serves.push_back({});
  // Returns before the first shape_key call, so a tolerance of 0 also works in a build without
  // nauty.
  if (tolerate == 0) return list;

  // Seeded with the whole fabric's shape, so a loss that leaves that shape unchanged is credited
  // to graph 0.
  std::map<ShapeKey, size_t> listed{{shape_key(whole.nodes(), whole.node_links()), 0}};
  for (const Loss& loss : losses_up_to(static_cast<int>(fabric.links.size()), tolerate)) {
    const DiscoveredFabric found = discover(fabric, loss);
    // For a known shape emplace changes nothing and returns the existing entry. For a new one it
    // stores the current size, which is the index only if the graph is appended straight after.
    // Two processors joined by two links, with a tolerance of 2: losses {0} and {1} keep the shape
    // and go to graph 0, while {0, 1} leaves the boot processor alone and makes graph 1.
    const auto [shape, is_new] = listed.emplace(shape_key(found.nodes(), found.node_links()), list.graphs.size());
    if (is_new) list.graphs.push_back(graph_of(fabric, found));
    list.graphs[shape->second].serves.push_back(loss);
  }
  return list;
}

}  // namespace topology
