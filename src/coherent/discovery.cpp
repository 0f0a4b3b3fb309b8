#include "coherent/coherent.h"
#include "entry/events.h"
#include "family/family_ops.h"
#include "family/shared_ops.h"
#include "hw/bits.h"
#include "hw/io_device_regs.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

constexpr uint8_t kBootNode = 0;
constexpr uint8_t kNoTokenYet = 0;         // a processor not numbered in this run
constexpr uint8_t kBootNodeItself = 0xFF;  // the link byte of 0x1003 when node 0 is refused

enum class LinkStop { kStop, kLeaveRunning };

// What a probe of one link comes to.
enum class Probe { kGoOn, kEnd };

// The probe target of node n borrows the route entry for n + 1; node 7 has
// none to borrow.
bool has_route_entry(const FabricState* state, unsigned target) { return target < route_target_count(state); }

// Node 0 back on its own: no other node and no pair counts any more (the
// adjacency stays as recorded), every entry of node 0 delivers to itself and,
// after a refused processor, node 0's coherent links are stopped (a no-op on
// family 10h). No other node is touched.
void abandon_discovery(FabricState* state, LinkStop stop) {
  const FamilyOps* ops = state->ops;
  state->last_node = 0;
  state->link_count = 0;
  if (stop == LinkStop::kStop) {
    for (uint8_t link = 0; link < ops->max_links; ++link) {
      if (ops->is_coherent_link(kBootNode, link, ops)) ops->stop_link(kBootNode, link, ops);
    }
  }
  for (uint8_t target = 0; target < route_target_count(state); ++target) {
    ops->write_full_route(kBootNode, target, kSelfLink, kSelfLink, 0, ops);
  }
}

bool is_recorded_far_end(const FabricState* state, unsigned node, unsigned link) {
  for (uint8_t pair = 0; pair < state->link_count; ++pair) {
    const PortEntry& far = state->ports[2 * pair + 1];
    if (far.node == node && far.link == link) return true;
  }
  return false;
}

// The tests that leave a link of node n alone, in the order the hardware is
// asked. A link of node 7 that is still unrecorded leads beyond the eight
// nodes a route table can name: it is left alone too.
bool is_link_to_probe(FabricState* state, unsigned node, unsigned link) {
  const FamilyOps* ops = state->ops;
  auto on_skip_link = state->config->on_skip_link;
  if (on_skip_link != nullptr && on_skip_link(node, link) != 0) return false;
  if (ops->read_link_failure(node, link, state, ops)) return false;
  if (!ops->is_coherent_link(node, link, ops)) return false;
  if (is_recorded_far_end(state, node, link)) return false;
  if (ops->handle_special_link(node, link, state, ops)) return false;
  return has_route_entry(state, node + 1u);
}

// Routes node 0 to node n and n's probe target, sends n's answers for node 0
// back the way n was reached, then lets n route by its own table. Out of
// line: merged into the probe loop it makes the larger ROM image.
__attribute__((noinline)) void open_node(FabricState* state, unsigned node) {
  const FamilyOps* ops = state->ops;
  if (node != kBootNode) {
    route_along_tree(node, node, state);
    if (has_route_entry(state, node + 1u)) route_along_tree(node, static_cast<uint8_t>(node + 1), state);
    ops->write_route(node, kBootNode, ops->read_default_link(node, ops), ops);
  }
  ops->write_node_id(node, node, ops);
  ops->enable_routing(node, ops);
}

void record_pair(FabricState* state, unsigned node, unsigned link, unsigned far_node, unsigned far_link) {
  PortEntry& near = near_end(state, state->link_count);
  PortEntry& far = far_end(state, state->link_count);
  near.kind = kPortProcessor;
  near.link = link;
  near.node = node;
  far.kind = kPortProcessor;
  far.link = far_link;
  far.node = far_node;
  state->link_count++;
  if (state->fabric_adjacency[node][far_node] == 0) {
    state->fabric_degree[node]++;
    state->fabric_degree[far_node]++;
    state->fabric_adjacency[node][far_node] = 1;
    state->fabric_adjacency[far_node][node] = 1;
  }
}

// Routing on or off for one of an earlier run's processors, reached by its
// old number over that run's routes. With routing off it takes every request
// that reaches it, whatever the node number, as discovery expects.
void set_routing_disable(unsigned node, uint32_t disabled) {
  write_node_field(node, nb::kLinkInitControl, nb::kRoutingTableDisable, disabled);
}

// True when every node of `nodes` (bit n for node n) still answers as a
// processor that routes: a request for it that a processor with routing
// off took instead, or one that got no answer, reads routing off.
bool still_routing(uint8_t nodes) {
  for (uint8_t node = 1; node < kMaxNodes; ++node) {
    if ((nodes & bit_or_zero(node)) != 0 && read_node_field(node, nb::kLinkInitControl, nb::kRoutingTableDisable) != 0)
      return false;
  }
  return true;
}

// An earlier run of this module on this machine that ended with more than
// node 0 left its node count on node 0 (a reset leaves 1) and its final
// routes on every node; its tokens are gone, overwritten by the core total.
// Its processors are put back as discovery expects to find them, before
// discovery touches any: no token, routing off (the rest discovery and
// completion write again). Each is reached by its old number over those
// routes, so one is put back only when every one still to do is still
// reached past it: each is tried from the highest number down, and one
// whose going leaves another unreached (that one's requests or answers pass
// it) is turned back on and tried again in the next round.
void put_back_earlier_fabric(const FamilyOps* ops) {
  uint8_t last = static_cast<uint8_t>(read_node_count() - 1);
  uint8_t routing = static_cast<uint8_t>((bit_or_zero(last + 1u) - 1) & ~1u);  // nodes 1 to last
  for (bool progress = true; progress && routing != 0;) {
    progress = false;
    for (uint8_t node = last; node != kBootNode; --node) {
      uint8_t others = static_cast<uint8_t>(routing & ~bit_or_zero(node));
      if (others == routing) continue;
      ops->write_token(node, kNoTokenYet, ops);
      set_routing_disable(node, 1);
      if (still_routing(others)) {
        routing = others;
        progress = true;
      } else {
        set_routing_disable(node, 0);
      }
    }
  }
}

// Probes the link through the node's probe target, numbers the processor
// there when it is new and records the link.
Probe probe_link(FabricState* state, unsigned node, unsigned link) {
  const FamilyOps* ops = state->ops;
  uint8_t probe = static_cast<uint8_t>(node + 1);
  ops->write_route(node, probe, link, ops);
  if (!ops->is_compatible(probe, ops)) {
    // Nothing answers when the link is dead beyond this end (a failure shown
    // only at the far end, a processor held in reset): no processor is
    // there, so the link is left alone as if it had failed here.
    if (read_node_reg(probe, nb::kCpuIdFamilyModel) == pci::kNoDevice) {
      post_event(state, EV_CLASS_WARNING, EV_COH_NO_ANSWER, node, link);
      return Probe::kGoOn;
    }
    post_event(state, EV_CLASS_ERROR, EV_COH_INCOMPATIBLE, node, link, state->last_node);
    abandon_discovery(state, LinkStop::kStop);
    return Probe::kEnd;
  }
  uint8_t far_node = ops->read_token(probe, ops);
  if (far_node == kNoTokenYet || far_node == state->last_node + 1u) {
    state->last_node++;
    if (!ops->check_node_capacity(probe, state, ops)) {
      post_event(state, EV_CLASS_ERROR, EV_COH_OVER_CAPACITY, node, link, state->node_limit, state->last_node);
      abandon_discovery(state, LinkStop::kLeaveRunning);
      return Probe::kEnd;
    }
    far_node = state->last_node;
    ops->write_token(probe, far_node, ops);
    post_event(state, EV_CLASS_INFO, EV_COH_NODE_ADDED, node, link, far_node);
  } else if (far_node > state->last_node) {
    // A token this run never gave, left by no earlier run put back, cannot
    // be trusted, so the processor cannot join; it is itself sound, so the
    // links stay up. One that is the number this run gives next was taken
    // above as new: an earlier run that ended with node 0 alone leaves the
    // numbers its discovery gave, met again in the same order.
    post_event(state, EV_CLASS_ERROR, EV_COH_STALE_TOKEN, node, link, far_node, state->last_node);
    abandon_discovery(state, LinkStop::kLeaveRunning);
    return Probe::kEnd;
  }
  if (state->link_count == kMaxPairs) {
    post_event(state, EV_CLASS_ERROR, EV_COH_PORTS_FULL, node, link, far_node, state->last_node, ops->max_links);
    return Probe::kEnd;
  }
  record_pair(state, node, link, far_node, ops->read_default_link(probe, ops));
  return Probe::kGoOn;
}

Probe explore_node(FabricState* state, unsigned node) {
  open_node(state, node);
  for (uint8_t link = 0; link < state->ops->max_links; ++link) {
    if (!is_link_to_probe(state, node, link)) continue;
    Probe result = probe_link(state, node, link);
    if (result != Probe::kGoOn) return result;
  }
  return Probe::kGoOn;
}

// last_node grows while the loop runs: nodes found later are explored in turn.
void discover_from_boot_node(FabricState* state) {
  for (unsigned node = 0; node <= state->last_node; ++node) {
    if (explore_node(state, node) != Probe::kGoOn) return;
  }
}

}  // namespace

uint8_t route_target_count(const FabricState* state) {
  uint8_t max_nodes = state->ops->max_nodes;
  return max_nodes < kMaxNodes ? max_nodes : kMaxNodes;
}

// The first pair whose far end is `node`: the link it was first reached over.
// link_count when there is none.
uint8_t pair_that_reached(const FabricState* state, unsigned node) {
  uint8_t pair = 0;
  while (pair < state->link_count && state->ports[2 * pair + 1].node != node) ++pair;
  return pair;
}

// The hops from node 0 out to `node` are found walking back from `node`, then
// written from node 0 outwards, so that every write travels over routes
// already in place. Kept to a loop: the firmware's stack is small.
void route_along_tree(unsigned node, unsigned target, FabricState* state) {
  uint8_t hops[kMaxNodes];  // pair indices, the hop into `node` first
  uint8_t count = 0;
  for (uint8_t at = node; at != kBootNode && count < kMaxNodes;) {
    uint8_t pair = pair_that_reached(state, at);
    if (pair == state->link_count) break;
    const PortEntry& parent = near_end(state, pair);
    // A node is first reached from one numbered before it, so the walk only
    // goes down; the test keeps it finite whatever the table holds.
    if (parent.node >= at) break;
    hops[count++] = pair;
    at = parent.node;
  }
  while (count > 0) {
    const PortEntry& parent = near_end(state, hops[--count]);
    state->ops->write_route(parent.node, target, parent.link, state->ops);
  }
}

void forget_discovered_fabric(FabricState* state) {
  state->last_node = 0;
  state->link_count = 0;
  fill_bytes(state->fabric_degree, 0, sizeof state->fabric_degree);
  fill_bytes(state->fabric_adjacency, 0, sizeof state->fabric_adjacency);
}

void discover_coherent(FabricState* state) {
  const FamilyOps* ops = state->ops;
  if (ops->is_unsupported(kBootNode, ops)) {
    post_event(state, EV_CLASS_ERROR, EV_COH_INCOMPATIBLE, kBootNode, kBootNodeItself, state->last_node);
    abandon_discovery(state, LinkStop::kStop);
    return;
  }
  put_back_earlier_fabric(ops);
  discover_from_boot_node(state);
}

}  // namespace fabric
