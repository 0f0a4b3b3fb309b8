// A board of model processors and the run's state as the entry sets it up
// before the coherent phase: config and ops, node_limit from max_nodes and
// node 0's capacity, everything else left as an uncleared frame would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "entry/phases.h"
#include "family/family_ops.h"
#include "hw/bits.h"
#include "sim/board.h"
#include "sim/processor_regs.h"
#include "support/recorded_events.h"

namespace coherent_test {

using Event = test_support::RecordedEvent;

// A coherent link by the node numbers discovery is expected to give its ends.
struct FabricLink {
  uint8_t node_a, link_a, node_b, link_b;
};

// Family 10h routing word that keeps everything for a target to the node itself.
constexpr uint32_t kSelfRoute10h = 0x40201;
constexpr uint32_t kSelfRoute0Fh = 0x10101;

// Wires a fabric given by its edges between discovered node numbers: each
// node's neighbours, in increasing number, get increasing links taken from
// the high numbers and the second sublinks first (one link: 7; two: 4 and 7;
// three: 4, 6 and 7; ...), so that discovery numbers the nodes as given.
inline std::vector<FabricLink> wire(int nodes, const std::vector<std::pair<int, int>>& edges) {
  const uint8_t preference[] = {7, 4, 6, 5, 2, 3, 1, 0};
  std::vector<std::vector<int>> neighbours(nodes);
  for (auto [a, b] : edges) {
    neighbours[a].push_back(b);
    neighbours[b].push_back(a);
  }
  auto link_to = [&](int from, int to) {
    std::vector<int>& n = neighbours[from];
    std::sort(n.begin(), n.end());
    std::vector<uint8_t> links(preference, preference + n.size());
    std::sort(links.begin(), links.end());
    return links[std::find(n.begin(), n.end(), to) - n.begin()];
  };
  std::vector<FabricLink> links;
  for (auto [a, b] : edges) {
    links.push_back({static_cast<uint8_t>(a), link_to(a, b), static_cast<uint8_t>(b), link_to(b, a)});
  }
  return links;
}

// A configuration write to a processor's function 0: the node the request
// addressed, the register, the word written.
struct Write {
  uint8_t node;
  uint16_t reg;
  uint32_t value;
  bool operator==(const Write& o) const { return node == o.node && reg == o.reg && value == o.value; }
};

inline std::ostream& operator<<(std::ostream& out, const Write& w) {
  return out << "{node " << int{w.node} << ", reg 0x" << std::hex << w.reg << ", 0x" << w.value << std::dec << "}";
}

// The entry's set-up of its two records, on an uncleared frame, as fabric_init
// makes it before the coherent phase; false when node 0's family is unknown.
inline bool enter_as_the_entry(fabric::FabricState& state, fabric::FamilyOps& ops, const PlatformConfig& config) {
  fabric::fill_bytes(&state, 0xAB, sizeof state);
  if (!fabric::select_family_ops(0, &ops)) return false;
  state.config = &config;
  state.ops = &ops;
  state.node_limit = ops.max_nodes;
  state.last_node = 0;
  ops.check_node_capacity(0, &state, &ops);
  return true;
}

class CoherentTest : public ::testing::Test {
 protected:
  CoherentTest() {
    current_ = this;
    config.on_event = &record_event;
  }
  ~CoherentTest() override { current_ = nullptr; }

  // Discovered node d sits at physical position position[d], node 0 being the
  // boot processor; specs[d], when given, describes it.
  void build(const std::vector<int>& position, const std::vector<FabricLink>& links,
             const std::vector<sim::ProcessorSpec>& specs = {}) {
    positions = position;
    for (int p = 0; p < static_cast<int>(position.size()); ++p) {
      size_t d = std::find(position.begin(), position.end(), p) - position.begin();
      board.add_processor(specs.empty() ? sim::ProcessorSpec{} : specs.at(d));
    }
    board.set_boot_position(position.at(0));
    for (const FabricLink& l : links) board.join(position.at(l.node_a), l.link_a, position.at(l.node_b), l.link_b);
  }

  // The entry's set-up, then the coherent phase.
  void run() {
    config.on_skip_link = skip_link ? &ask_skip_link : nullptr;
    ASSERT_TRUE(enter_as_the_entry(state, ops, config));
    board.clear_log();
    fabric::coherent_phase(&state);
  }

  sim::Processor& node(uint8_t n) { return board.processor(positions.at(n)); }
  uint32_t route(uint8_t n, uint8_t target) { return node(n).route_entry(target); }
  uint32_t f0_field(uint8_t n, uint16_t reg, sim::nb_regs::Field field) { return field.get(node(n).f(0).peek(reg)); }
  uint32_t link_control(uint8_t n, uint8_t link) {
    sim::nb_regs::Reg reg = sim::nb_regs::link_reg(link, sim::nb_regs::kLinkControl);
    return node(n).f(reg.function).peek(reg.offset);
  }

  std::vector<uint32_t> event_codes() const {
    std::vector<uint32_t> codes;
    for (const Event& e : events) codes.push_back(e.code);
    return codes;
  }

  // Writes to F0 registers first_reg to last_reg, in order.
  std::vector<Write> f0_writes(uint16_t first_reg, uint16_t last_reg) const {
    std::vector<Write> writes;
    for (const sim::Access& a : board.cfg_accesses()) {
      if (a.kind != sim::AccessKind::CfgWrite) continue;
      uint32_t bus = a.where >> 20, device = (a.where >> 15) & 0x1F, function = (a.where >> 12) & 7;
      uint16_t reg = a.where & 0xFFF;
      if (bus != 0 || device < 0x18 || function != 0 || reg < first_reg || reg > last_reg) continue;
      writes.push_back({static_cast<uint8_t>(device - 0x18), reg, static_cast<uint32_t>(a.value)});
    }
    return writes;
  }

  void expect_clean_routing() {
    EXPECT_TRUE(board.faults().empty()) << board.faults().front();
    sim::CheckResult routing = board.check_routing();
    EXPECT_TRUE(routing.ok()) << routing.problems.front();
  }

  sim::Board board;
  std::vector<int> positions;
  PlatformConfig config{};
  fabric::FamilyOps ops{};
  fabric::FabricState state;
  std::vector<Event> events;
  std::function<bool(uint8_t node, uint8_t link)> skip_link;

 private:
  static FABRIC_STANDARD_CALL void record_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
    current_->events.push_back({event_class, code, std::vector<uint8_t>(payload, payload + payload[0])});
  }
  static FABRIC_STANDARD_CALL uint8_t ask_skip_link(uint8_t node, uint8_t link) {
    return current_->skip_link(node, link) ? 2 : 0;
  }
  static inline CoherentTest* current_ = nullptr;
};

// One write_full_route call as a recording operations record sees it.
struct FullRoute {
  uint8_t node, target, request, response;
  uint32_t broadcast;
  bool operator==(const FullRoute& o) const {
    return node == o.node && target == o.target && request == o.request && response == o.response &&
           broadcast == o.broadcast;
  }
};

inline std::ostream& operator<<(std::ostream& out, const FullRoute& r) {
  return out << "{node " << int{r.node} << ", target " << int{r.target} << ", " << int{r.request} << ", "
             << int{r.response} << ", 0x" << std::hex << r.broadcast << std::dec << "}";
}

}  // namespace coherent_test
