// The order in which whole runs walk the IO chains: node 0's southbridge link
// first, then every other non-coherent link by ascending node and link.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fabric/fabric_init.h"
#include "sim/board.h"

namespace {

using Bytes = std::vector<uint8_t>;
using NodeLink = std::pair<int, int>;

std::vector<Bytes> g_chain_ends;  // payloads of EV_NC_CHAIN_END, in order
std::vector<uint32_t> g_codes;
std::vector<NodeLink> g_phase_skip_calls;  // on_skip_link calls once the first chain has ended
bool g_skip_all = false;

FABRIC_STANDARD_CALL void record_event(uint32_t, uint32_t code, const uint8_t* payload) {
  g_codes.push_back(code);
  if (code == EV_NC_CHAIN_END) g_chain_ends.emplace_back(payload, payload + payload[0]);
}

// The southbridge chain is walked before the loop over the links, so every
// call after its chain end comes from that loop.
FABRIC_STANDARD_CALL uint8_t skip_link(uint8_t node, uint8_t link) {
  if (!g_chain_ends.empty()) g_phase_skip_calls.emplace_back(node, link);
  return g_skip_all;
}

PlatformConfig config_for(uint8_t bus_start, uint8_t increment, uint8_t max) {
  g_chain_ends.clear();
  g_codes.clear();
  g_phase_skip_calls.clear();
  g_skip_all = false;
  PlatformConfig config{};
  config.bus_start = bus_start;
  config.bus_increment = increment;
  config.bus_max = max;
  config.on_event = record_event;
  config.on_skip_link = skip_link;
  return config;
}

// Map entry: subordinate 31:24, secondary 23:16, link 10:8, node 6:4, enables 1:0.
uint32_t map_value(uint8_t secondary, uint8_t subordinate, uint8_t node, uint8_t link) {
  return uint32_t{subordinate} << 24 | uint32_t{secondary} << 16 | uint32_t{link} << 8 | uint32_t{node} << 4 | 3u;
}
uint32_t map_entry(const sim::Board& board, int position, uint8_t index) {
  return board.processor(position).f(1).peek(static_cast<uint16_t>(0xE0 + 4 * index));
}

void expect_clean(const sim::Board& board) {
  for (const std::string& fault : board.faults()) ADD_FAILURE() << fault;
  sim::CheckResult chains = board.check_chains();
  for (const std::string& problem : chains.problems) ADD_FAILURE() << problem;
}

// Two nodes joined by node 0 link 0 and node 1 link 1; southbridge on node 0 link 2.
// | order | chain         | buses (0x10 by 0x20) | entry | entry value on both nodes |
// | 1     | node 0 link 2 | 0x10-0x2F            | 0     | 0x2F100203                |
// | 2     | node 0 link 1 | 0x30-0x4F            | 1     | 0x4F300103                |
// | 3     | node 1 link 0 | 0x50-0x6F            | 2     | 0x6F500013                |
TEST(NoncoherentPhase, SouthbridgeChainFirstThenByNodeAndLink) {
  sim::Board board;
  sim::ProcessorSpec params;
  params.southbridge_link = 2;
  board.add_processor(params);
  board.add_processor();
  board.join(0, 0, 1, 1);
  board.add_chain(1, 0).add_device();
  board.add_chain(0, 1).add_device();
  board.add_chain(0, 2).add_device();
  PlatformConfig config = config_for(0x10, 0x20, 0xF0);
  fabric_init(&config);

  EXPECT_EQ(g_chain_ends, (std::vector<Bytes>{{4, 0, 2, 0}, {4, 0, 1, 0}, {4, 1, 0, 0}}));
  for (int position = 0; position < 2; ++position) {
    SCOPED_TRACE(position);
    EXPECT_EQ(map_entry(board, position, 0), 0x2F100203u);
    EXPECT_EQ(map_entry(board, position, 1), 0x4F300103u);
    EXPECT_EQ(map_entry(board, position, 2), 0x6F500013u);
    EXPECT_EQ(map_entry(board, position, 3), 0u);
  }
  for (const auto& chain : board.chains()) EXPECT_EQ(chain->device(0).base_unit_id(), 1);
  expect_clean(board);
}

TEST(NoncoherentPhase, SouthbridgeIsWalkedEvenWhenTheHostSkipsEveryLink) {
  // Node 0 link 1 carries a chain and a link failure: skipped, its status is never read.
  sim::Board board;
  sim::ProcessorSpec params;
  params.southbridge_link = 3;
  params.links[1].failure = sim::LinkFailure::kClears;
  board.add_processor(params);
  board.add_chain(0, 3).add_device();
  board.add_chain(0, 1).add_device();
  PlatformConfig config = config_for(0x20, 0x10, 0xF0);
  g_skip_all = true;
  fabric_init(&config);

  EXPECT_EQ(g_chain_ends, (std::vector<Bytes>{{4, 0, 3, 0}}));
  EXPECT_EQ(map_entry(board, 0, 0), map_value(0x20, 0x2F, 0, 3));
  EXPECT_EQ(map_entry(board, 0, 1), 0u);
  EXPECT_EQ(board.chain_at(0, 1)->device(0).base_unit_id(), 0);
  for (uint32_t code : g_codes) {
    EXPECT_NE(code, uint32_t{EV_HW_LINK_FAILURE});
    EXPECT_NE(code, uint32_t{EV_HW_CRC_ERROR});
  }
  // Asked about every link of node 0, the southbridge link included.
  std::vector<NodeLink> want;
  for (int link = 0; link < 8; ++link) want.emplace_back(0, link);
  EXPECT_EQ(g_phase_skip_calls, want);
  expect_clean(board);
}

// Discovery is kept off the southbridge link (the host skips it until the
// first chain has ended), so its clearable Link Failure is still set when the
// phase starts. The phase walks the chain without asking the link's failure
// status, before the loop or in it: no 0x4001 for it at all.
FABRIC_STANDARD_CALL uint8_t skip_southbridge_during_discovery(uint8_t node, uint8_t link) {
  return g_chain_ends.empty() && node == 0 && link == 3;
}

TEST(NoncoherentPhase, SouthbridgeFailureStatusIsNeverRead) {
  sim::Board board;
  sim::ProcessorSpec params;
  params.southbridge_link = 3;
  params.links[3].failure = sim::LinkFailure::kClears;
  board.add_processor(params);
  board.add_chain(0, 3).add_device();
  PlatformConfig config = config_for(0x20, 0x10, 0xF0);
  config.on_skip_link = skip_southbridge_during_discovery;
  fabric_init(&config);

  EXPECT_EQ(g_chain_ends, (std::vector<Bytes>{{4, 0, 3, 0}}));
  EXPECT_EQ(board.chain_at(0, 3)->device(0).base_unit_id(), 1);
  for (uint32_t code : g_codes) EXPECT_NE(code, uint32_t{EV_HW_LINK_FAILURE});
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

TEST(NoncoherentPhase, LinksExaminedFollowTheFamily) {
  struct Case {
    const char* what;
    sim::Family family;
    uint8_t model;
    uint8_t capacity_field;  // 8 nodes: field 2 on family 0Fh (0 there means one), 0 on family 10h
    int links;
  };
  const Case cases[] = {{"family 0Fh", sim::Family::k0Fh, 4, 2, 3}, {"family 10h", sim::Family::k10h, 2, 0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Board board;
    sim::ProcessorSpec params;
    params.family = c.family;
    params.model = c.model;
    params.capacity_field = c.capacity_field;
    board.add_processor(params);
    board.add_processor(params);
    board.join(0, 1, 1, 1);
    board.add_chain(0, 0).add_device();
    board.add_chain(1, 2).add_device();
    PlatformConfig config = config_for(0x10, 0x10, 0xF0);
    fabric_init(&config);

    std::vector<NodeLink> want;
    for (int node = 0; node < 2; ++node) {
      for (int link = 0; link < c.links; ++link) want.emplace_back(node, link);
    }
    EXPECT_EQ(g_phase_skip_calls, want);
    EXPECT_EQ(g_chain_ends, (std::vector<Bytes>{{4, 0, 0, 0}, {4, 1, 2, 0}}));
    expect_clean(board);
  }
}

// Four nodes in a square, a chain on each; the chains behind nodes 1 to 3 are
// reached over the coherent routes, and every node holds the same map.
TEST(NoncoherentPhase, ChainsOnEveryNodeOfASquare) {
  sim::Board board;
  sim::ProcessorSpec params;
  params.southbridge_link = 2;
  for (int i = 0; i < 4; ++i) board.add_processor(params);
  board.join(0, 0, 1, 0);
  board.join(1, 1, 2, 1);
  board.join(2, 0, 3, 0);
  board.join(3, 1, 0, 1);
  for (int position = 0; position < 4; ++position) {
    sim::IoChain& chain = board.add_chain(position, position == 0 ? 2 : 3);
    chain.add_device();
    sim::IoDeviceSpec two_units;
    two_units.unit_count = 2;
    chain.add_device(two_units);
  }
  PlatformConfig config = config_for(0x40, 0x10, 0xFF);
  fabric_init(&config);

  // Chains by node number: node 0's southbridge link 2, then nodes 1, 2, 3 link 3.
  std::vector<uint32_t> want;
  std::vector<Bytes> want_ends;
  for (uint8_t node = 0; node < 4; ++node) {
    uint8_t link = node == 0 ? 2 : 3;
    uint8_t secondary = static_cast<uint8_t>(0x40 + 0x10 * node);
    want.push_back(map_value(secondary, static_cast<uint8_t>(secondary + 0x0F), node, link));
    want_ends.push_back({4, node, link, 1});
    int position = board.position_of_node(node);
    ASSERT_GE(position, 0);
    const sim::IoChain* chain = board.chain_at(position, link);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->device(0).base_unit_id(), 1);
    EXPECT_EQ(chain->device(1).base_unit_id(), 2);
  }
  EXPECT_EQ(g_chain_ends, want_ends);
  for (int position = 0; position < 4; ++position) {
    SCOPED_TRACE(position);
    for (uint8_t i = 0; i < 4; ++i) EXPECT_EQ(map_entry(board, position, i), want[i]);
  }
  expect_clean(board);
}

}  // namespace
