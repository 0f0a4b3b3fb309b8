// The entry: the boot-processor test, and a node 0 of no known family.
#include <gtest/gtest.h>

#include <vector>

#include "fabric/fabric_init.h"
#include "sim/board.h"
#include "support/recorded_events.h"

namespace {

using sim::AccessKind;

using Event = test_support::RecordedEvent;
using test_support::record_event;
using test_support::recorded_events;

TEST(Entry, OtherProcessorsReturnWithoutTouchingAnything) {
  // MSR 0x1B bit 8 clear: only that MSR is read; no port, CPUID or configuration access,
  // and the (null) configuration is never looked at.
  sim::Board board;
  board.add_processor();
  board.set_boot_processor(false);
  fabric_init(nullptr);
  ASSERT_EQ(board.log().size(), 1u);
  EXPECT_EQ(board.log()[0].kind, AccessKind::RdMsr);
  EXPECT_EQ(board.log()[0].where, 0x1Bu);
  EXPECT_TRUE(board.faults().empty());
}

TEST(Entry, UnknownFamilyIsReportedAndNothingElseRuns) {
  // Extended family 2, base family 0xF: no operations record matches.
  sim::Board board;
  sim::ProcessorSpec params;
  params.extended_family = 2;
  board.add_processor(params);
  recorded_events().clear();
  PlatformConfig config{};
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  config.on_event = record_event;
  fabric_init(&config);

  ASSERT_EQ(recorded_events().size(), 1u);
  EXPECT_EQ(recorded_events()[0].event_class, uint32_t{EV_CLASS_ERROR});
  EXPECT_EQ(recorded_events()[0].code, uint32_t{EV_COH_UNKNOWN_FAMILY});
  EXPECT_EQ(recorded_events()[0].payload, (std::vector<uint8_t>{4, 0, 0x0F, 0x02}));
  // Only F3 0xFC of node 0 was read, and nothing was written.
  for (const sim::Access& a : board.cfg_accesses()) {
    EXPECT_EQ(a.kind, AccessKind::CfgRead);
    EXPECT_EQ(a.where, 0xC30FCu);
  }
  EXPECT_TRUE(board.faults().empty());
}

// Node 0 (family 10h) reports capacity field 3 in F3 0xE8 bits 18:16: one
// node. The entry lowers node_limit from the record's 8 to 1 before the
// coherent phase, so the processor on link 1 is numbered (last_node 1) but no
// longer fits although its own capacity is 8: 0x1005 (5, node 0, link 1,
// node_limit 1, last_node 1) and no 0x1004.
TEST(Entry, NodeZerosCapacityBoundsDiscoveryFromTheStart) {
  sim::Board board;
  sim::ProcessorSpec boot;
  boot.capacity_field = 3;
  board.add_processor(boot);
  board.add_processor();
  board.join(0, 1, 1, 1);
  board.add_chain(0, 0).add_device();
  recorded_events().clear();
  PlatformConfig config{};
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  config.on_event = record_event;
  fabric_init(&config);

  ASSERT_FALSE(recorded_events().empty());
  EXPECT_EQ(recorded_events()[0].code, uint32_t{EV_COH_OVER_CAPACITY});
  EXPECT_EQ(recorded_events()[0].payload, (std::vector<uint8_t>{5, 0, 1, 1, 1}));
  for (const Event& e : recorded_events()) EXPECT_NE(e.code, uint32_t{EV_COH_NODE_ADDED});
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// The IO phase starts at bus_start with map entry 0 whatever the coherent
// phase ended with: here a host topology list with no graph, so matching
// fails (0x1001, last_node 1) and node 0 is left alone. The southbridge chain
// on link 0 then gets buses 0x40 to 0x5F (bus_increment 0x20):
//   F1 0xE0 of node 0 = 0x5F << 24 | 0x40 << 16 | link 0 << 8 | node 0 << 4 | 3 = 0x5F400003
//   link 0 bus numbers (F0 0x94) bits 15:8 = 0x40; the device gets unit ID 1.
TEST(Entry, ChainsStartAtBusStartAfterTheCoherentPhase) {
  sim::Board board;
  board.add_processor();
  board.add_processor();
  board.join(0, 1, 1, 1);
  sim::IoChain& chain = board.add_chain(0, 0);
  chain.add_device();
  const uint8_t* const no_graphs[] = {nullptr};
  recorded_events().clear();
  PlatformConfig config{};
  config.topology_list = no_graphs;
  config.bus_start = 0x40;
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  config.on_event = record_event;
  fabric_init(&config);

  std::vector<uint32_t> codes;
  for (const Event& e : recorded_events()) codes.push_back(e.code);
  EXPECT_EQ(codes, (std::vector<uint32_t>{EV_COH_NODE_ADDED, EV_COH_UNMATCHED, EV_NC_CHAIN_END}));
  EXPECT_EQ(recorded_events()[1].payload, (std::vector<uint8_t>{2, 1}));
  EXPECT_EQ(recorded_events()[2].payload, (std::vector<uint8_t>{4, 0, 0, 0}));
  EXPECT_EQ(board.processor(0).f(1).peek(0xE0), 0x5F400003u);
  EXPECT_EQ(board.processor(0).f(0).peek_field(0x94, 15, 8), 0x40u);
  EXPECT_EQ(chain.device(0).base_unit_id(), 1);
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// No callback and no topology list: the whole sequence runs on the built-in
// catalogue with automatic bus numbering, and nothing is delivered anywhere.
TEST(Entry, NullConfigurationRunsEveryPhase) {
  sim::Board board;
  board.add_processor();
  board.add_processor();
  board.join(0, 1, 1, 1);
  board.add_chain(0, 0).add_device();
  PlatformConfig config{};
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  fabric_init(&config);

  EXPECT_EQ(board.processor(1).node_id(), 1);
  EXPECT_TRUE(board.processor(1).routing_enabled());
  EXPECT_EQ(board.chain_at(0, 0)->device(0).base_unit_id(), 1);
  for (const sim::CheckResult& check : board.check_all()) EXPECT_TRUE(check.ok()) << check.name;
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

}  // namespace
