// The traffic and buffer phase, against a record whose two operations log their calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/fabric_state.h"
#include "entry/phases.h"
#include "family/family_ops.h"
#include "optimize/optimize.h"

namespace {

using fabric::FabricState;
using fabric::PortEntry;

// Tests here run tune_fabric on hand-built port pairs and compare the whole of this log with an
// expected list, so a missing, extra or reordered call fails. The stub operations and the host
// callbacks append to it, and the two values below set what the callbacks answer. All three
// outlive a test, so the fixture resets them.
std::vector<std::string> g_calls;
uint8_t g_custom_traffic = 0;
// 0xFF matches no node used here, so by default the host declines every node.
uint8_t g_custom_buffers_node = 0xFF;  // the node whose buffers the host tunes itself

// Masks are logged in decimal: links 0 and 2 give 0x5, logged as "5".
FABRIC_INTERNAL_CALL void log_traffic(uint32_t mask0, uint32_t mask1, const fabric::FamilyOps*) {
  g_calls.push_back("traffic " + std::to_string(mask0) + " " + std::to_string(mask1));
}
FABRIC_INTERNAL_CALL void log_buffers(unsigned node, FabricState*, const fabric::FamilyOps*) {
  g_calls.push_back("buffers " + std::to_string(node));
}
// Logs before answering, so the list shows the host was asked even when it declines with 0.
FABRIC_STANDARD_CALL uint8_t custom_traffic() {
  g_calls.push_back("host traffic");
  return g_custom_traffic;
}
FABRIC_STANDARD_CALL uint8_t custom_buffers(uint8_t node) {
  g_calls.push_back("host buffers " + std::to_string(node));
  return node == g_custom_buffers_node ? 1 : 0;
}

PortEntry port(uint8_t kind, uint8_t node, uint8_t link) {
  PortEntry p{};
  p.kind = kind;
  p.node = node;
  p.link = link;
  return p;
}
PortEntry cpu(uint8_t node, uint8_t link) { return port(fabric::kPortProcessor, node, link); }
PortEntry io(uint8_t node, uint8_t link) { return port(fabric::kPortIo, node, link); }

class TuneFabricTest : public ::testing::Test {
 protected:
  // The state holds pointers to the fixture's own config and ops, so a callback a test sets in
  // config later is seen by tune_fabric.
  TuneFabricTest() {
    ops.write_traffic_distribution = log_traffic;
    ops.tune_buffers = log_buffers;
    state.config = &config;
    state.ops = &ops;
    g_calls.clear();
    g_custom_traffic = 0;
    g_custom_buffers_node = 0xFF;
  }
  // Both ends go in at the same index, so the count may rise only after the second is written.
  void add_pair(const PortEntry& near, const PortEntry& far) {
    fabric::near_end(&state, state.link_count) = near;
    fabric::far_end(&state, state.link_count) = far;
    ++state.link_count;
  }
  using Calls = std::vector<std::string>;

  PlatformConfig config{};
  fabric::FamilyOps ops{};
  FabricState state{};
};

TEST_F(TuneFabricTest, TwoLinksBetweenTwoNodesShareTheTraffic) {
  // Node 0 links 0 and 2 reach node 1 links 1 and 0: masks 0x5 and 0x3.
  // The IO pairs on node 0 link 1 count for neither.
  state.last_node = 1;
  add_pair(cpu(0, 0), cpu(1, 1));
  add_pair(cpu(0, 1), io(0, 0));
  add_pair(cpu(0, 2), cpu(1, 0));
  add_pair(io(0, 1), io(0, 0));
  fabric::tune_fabric(&state);
  EXPECT_EQ(g_calls, (Calls{"traffic 5 3", "buffers 0", "buffers 1"}));
}

TEST_F(TuneFabricTest, NothingToShareWithoutTwoProcessorLinksBetweenExactlyTwoNodes) {
  struct Case {
    const char* what;
    uint8_t last_node;
    std::vector<std::pair<PortEntry, PortEntry>> pairs;
  };
  const Case cases[] = {
      {"one node", 0, {{cpu(0, 1), io(0, 0)}, {io(0, 1), io(0, 0)}}},
      {"two nodes, one link", 1, {{cpu(0, 0), cpu(1, 0)}}},
      {"two nodes, one link and an IO chain", 1, {{cpu(0, 0), cpu(1, 0)}, {cpu(1, 2), io(1, 0)}}},
      // Two processor pairs, but one node's mask has a single link bit: a
      // second link on each node is what the operation needs.
      {"two pairs, node 1's ends on one link", 1, {{cpu(0, 0), cpu(1, 0)}, {cpu(0, 1), cpu(1, 0)}}},
      {"two pairs, node 0's ends on one link", 1, {{cpu(0, 2), cpu(1, 0)}, {cpu(0, 2), cpu(1, 1)}}},
      {"three nodes, many links",
       2,
       {{cpu(0, 0), cpu(1, 0)}, {cpu(0, 1), cpu(1, 1)}, {cpu(0, 2), cpu(2, 0)}, {cpu(1, 2), cpu(2, 1)}}},
  };
  // The callback returns 0 here, so a missing traffic call comes from the links and not from the
  // host taking over.
  config.on_custom_traffic = custom_traffic;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    // The cases share one state; restarting at 0 makes add_pair overwrite the previous case's
    // pairs.
    state.link_count = 0;
    state.last_node = c.last_node;
    for (const auto& p : c.pairs) add_pair(p.first, p.second);
    fabric::tune_fabric(&state);
    Calls want{"host traffic"};
    // last_node is inclusive: 2 expects buffers for nodes 0, 1 and 2.
    for (int node = 0; node <= c.last_node; ++node) want.push_back("buffers " + std::to_string(node));
    EXPECT_EQ(g_calls, want);
  }
}

TEST_F(TuneFabricTest, HostTakesOverTrafficOrOneNodesBuffers) {
  state.last_node = 1;
  add_pair(cpu(0, 0), cpu(1, 0));
  add_pair(cpu(0, 1), cpu(1, 1));
  config.on_custom_traffic = custom_traffic;
  config.on_custom_buffers = custom_buffers;

  // Only the top bit is set, to show that an answer other than 1 also counts as yes. These links
  // would otherwise give masks 3 and 3.
  g_custom_traffic = 0x80;
  fabric::tune_fabric(&state);
  EXPECT_EQ(g_calls, (Calls{"host traffic", "host buffers 0", "buffers 0", "host buffers 1", "buffers 1"}));

  g_calls.clear();
  g_custom_traffic = 0;
  g_custom_buffers_node = 1;
  state.last_node = 3;  // four nodes: no traffic step, the host tunes node 1 only
  fabric::tune_fabric(&state);
  // Node 1 has a host entry with no "buffers 1" after it, and nodes 2 and 3 still follow.
  EXPECT_EQ(g_calls, (Calls{"host traffic", "host buffers 0", "buffers 0", "host buffers 1", "host buffers 2",
                            "buffers 2", "host buffers 3", "buffers 3"}));
}

}  // namespace
