#include "fabric-sim/campaign/board_fabric.h"

#include <algorithm>

namespace fabric_sim {
namespace {

const LinkFaultDesc* fault_at(const MachineDescription& m, const LinkEnd& end) {
  for (const LinkFaultDesc& f : m.faults) {
    if (f.where.position == end.position && f.where.link == end.link) return &f;
  }
  return nullptr;
}

bool fails(const MachineDescription& m, const LinkEnd& end, sim::LinkFailure failure) {
  const LinkFaultDesc* f = fault_at(m, end);
  return f != nullptr && f->failure == failure;
}

bool sticks(const MachineDescription& m, const CoherentLinkDesc& c) {
  return fails(m, c.a, sim::LinkFailure::kSticks) || fails(m, c.b, sim::LinkFailure::kSticks);
}

topology::LinkEnd end_of(const LinkEnd& e) { return {e.position, e.link}; }

bool is_end(const topology::LinkEnd& x, const LinkEnd& y) { return x.processor == y.position && x.link == y.link; }

// The fabric of every coherent link that is not lost.
void build(const MachineDescription& m, BoardFabric& b) {
  b.fabric = topology::Fabric{};
  b.fabric.processors = static_cast<int>(m.processors.size());
  b.fabric.boot = m.boot_position;
  b.kept.clear();
  for (size_t i = 0; i < m.coherent.size(); ++i) {
    if (std::find(b.lost.begin(), b.lost.end(), i) != b.lost.end()) continue;
    b.kept.push_back(i);
    b.fabric.links.push_back({end_of(m.coherent[i].a), end_of(m.coherent[i].b)});
  }
}

// The description's link that discovery records as `found`, by the explored end's processor and link.
size_t link_recorded(const MachineDescription& m, const BoardFabric& b, const topology::DiscoveredFabric& d,
                     const topology::CoherentLink& found) {
  const topology::LinkEnd near{d.node_processor[found.a.processor], found.a.link};
  for (const size_t i : b.kept) {
    if (is_end(near, m.coherent[i].a) || is_end(near, m.coherent[i].b)) return i;
  }
  return m.coherent.size();
}

}  // namespace

std::vector<int> BoardFabric::reached() const { return topology::discover(fabric).node_processor; }

// Discovery's order decides which end of a link it explores first, and a
// link lost changes the order after it: the links are walked in discovery's
// order, and each one lost to a rising failure starts the walk again without it.
BoardFabric board_fabric(const MachineDescription& m) {
  BoardFabric b;
  for (size_t i = 0; i < m.coherent.size(); ++i) {
    if (sticks(m, m.coherent[i])) b.lost.push_back(i);
  }
  for (;;) {
    build(m, b);
    const topology::DiscoveredFabric found = topology::discover(b.fabric);
    bool again = false;
    b.dying.clear();
    for (const topology::CoherentLink& l : found.links) {
      const size_t i = link_recorded(m, b, found, l);
      const CoherentLinkDesc& c = m.coherent.at(i);
      const bool a_explored = is_end({found.node_processor[l.a.processor], l.a.link}, c.a);
      const LinkEnd& explored = a_explored ? c.a : c.b;
      const LinkEnd& other = a_explored ? c.b : c.a;
      if (fails(m, explored, sim::LinkFailure::kAppearsLater)) {
        b.lost.push_back(i);
        again = true;
        break;
      }
      if (fails(m, other, sim::LinkFailure::kAppearsLater) &&
          std::find(b.dying.begin(), b.dying.end(), i) == b.dying.end()) {
        b.dying.push_back(i);
      }
    }
    if (!again) return b;
  }
}

}  // namespace fabric_sim
