/*
 * Reduces a fabric of up to eight nodes to a key that stays the same however its nodes are
 * numbered. Input is checked first; then, in a build with nauty, the links become a dense graph,
 * nauty relabels it canonically, and the relabelled matrix is packed into one 64-bit word beside
 * the node count. The comparison operators work on those two fields alone, so keys can be compared
 * directly or used in ordered containers.
 */
#include "topology/canonical_shape.h"

#include <stdexcept>
#include <string>
#include <tuple>

#if FABRIC_TOPOLOGY_NAUTY
#include <nauty/nauty.h>
#endif

namespace topology {
namespace {

constexpr int kMaxNodes = 8;

void check_fabric(int nodes, const std::vector<Link>& links) {
  if (nodes < 1 || nodes > kMaxNodes) {
    throw std::invalid_argument(std::to_string(nodes) + " nodes; a fabric has 1 to 8");
  }
  for (const Link& l : links) {
    if (l.a < 0 || l.a >= nodes || l.b < 0 || l.b >= nodes) {
      throw std::invalid_argument("a link between " + std::to_string(l.a) + " and " + std::to_string(l.b) +
                                  " names a processor outside 0 to " + std::to_string(nodes - 1));
    }
    if (l.a == l.b) throw std::invalid_argument("processor " + std::to_string(l.a) + " is linked to itself");
  }
}

#if FABRIC_TOPOLOGY_NAUTY

// Eight nodes fit one set word.
constexpr int kSetWords = SETWORDSNEEDED(kMaxNodes);
static_assert(kSetWords == 1, "a fabric's adjacency row is one set word");

// The header and the library must agree on the word size; nauty stops the
// program with a message when they do not.
void check_library_once() {
  // The static's initialiser runs once per process, even when several threads label their first
  // shape together.
  static const bool checked = [] {
    nauty_check(WORDSIZE, kSetWords, kMaxNodes, NAUTYVERSIONID);
    return true;
  }();
  (void)checked;
}

// nauty keeps its workspace per thread and frees it only when asked: a
// thread that has labelled a shape gives it back when it ends.
struct ThreadWorkspace {
  ThreadWorkspace() = default;
  ThreadWorkspace(const ThreadWorkspace&) = delete;
  ThreadWorkspace& operator=(const ThreadWorkspace&) = delete;
  ~ThreadWorkspace() {
    nauty_freedyn();
    nautil_freedyn();
    naugraph_freedyn();
  }
};

ShapeKey canonical_key(int nodes, const std::vector<Link>& links) {
  check_library_once();
  // Constructed on a thread's first pass through here; its destructor then runs when that thread
  // ends.
  thread_local const ThreadWorkspace workspace;
  (void)workspace;
  graph g[kMaxNodes * kSetWords] = {};
  // The macro sets the bit in both rows and checks no range, so the links must have passed
  // check_fabric. A repeated link sets the same bits again.
  for (const Link& l : links) ADDONEEDGE(g, l.a, l.b, kSetWords);
  int lab[kMaxNodes], ptn[kMaxNodes], orbits[kMaxNodes];
  DEFAULTOPTIONS_GRAPH(options);
  // Off by default, and without it nauty leaves canonical unfilled. The other defaults treat all
  // nodes as one colour, so lab and ptn need no starting values.
  options.getcanon = TRUE;
  statsblk stats;
  graph canonical[kMaxNodes * kSetWords] = {};
  densenauty(g, lab, ptn, orbits, &options, &stats, kSetWords, nodes, canonical);
  ShapeKey key;
  // The matrix alone is not enough: one node and two unlinked nodes both have an adjacency of 0.
  key.nodes = nodes;
  for (int a = 0; a < nodes; ++a) {
    for (int b = 0; b < nodes; ++b) {
      // Eight bits per row whatever the node count: a = 1, b = 2 sets bit 10, and its mirror a =
      // 2, b = 1 sets bit 17.
      if (ISELEMENT(GRAPHROW(canonical, a, kSetWords), b)) key.adjacency |= uint64_t{1} << (kMaxNodes * a + b);
    }
  }
  return key;
}

#endif

}  // namespace

bool operator==(const ShapeKey& x, const ShapeKey& y) { return x.nodes == y.nodes && x.adjacency == y.adjacency; }
bool operator!=(const ShapeKey& x, const ShapeKey& y) { return !(x == y); }
bool operator<(const ShapeKey& x, const ShapeKey& y) {
  // Node count first, then the matrix as a number. The order agrees with ==, which std::map relies
  // on to find equal shapes.
  return std::tie(x.nodes, x.adjacency) < std::tie(y.nodes, y.adjacency);
}

bool can_tell_shapes_apart() { return FABRIC_TOPOLOGY_NAUTY != 0; }

ShapeKey shape_key(int nodes, const std::vector<Link>& links) {
  // Runs ahead of the build switch, so bad input gives std::invalid_argument with or without
  // nauty.
  check_fabric(nodes, links);
#if FABRIC_TOPOLOGY_NAUTY
  return canonical_key(nodes, links);
#else
  throw std::runtime_error(
      "this build has no nauty library for its architecture (Debian libnauty2-dev), so it cannot tell fabric "
      "shapes apart");
#endif
}

}  // namespace topology
