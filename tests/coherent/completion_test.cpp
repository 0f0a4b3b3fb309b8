// Coherent completion: node and core totals on every node, read before any
// is written, then the configuration limit bit; node 0 alone after a
// mismatch.
#include "coherent/coherent_fixture.h"

namespace coherent_test {
namespace {

using sim::nb_regs::kConfigLimit;
using sim::nb_regs::kCoreTotalHigh;
using sim::nb_regs::kCoreTotalLow;
using sim::nb_regs::kDisabledCores;
using sim::nb_regs::kDiscoveryToken;
using sim::nb_regs::kLinkTransactionControl;
using sim::nb_regs::kNodeCount;
using sim::nb_regs::kNodeId;
using sim::nb_regs::kNodeIdExtension;

sim::ProcessorSpec with_cores(uint8_t cores, uint8_t model = 2) {
  sim::ProcessorSpec params;
  params.cores = cores;
  params.model = model;
  return params;
}

// The ring 0-1-3-2-0 of the discovery tests.
const std::vector<int> kRingPositions = {0, 3, 2, 1};
const std::vector<FabricLink> kRingLinks = {{0, 2, 1, 1}, {0, 5, 2, 0}, {1, 0, 3, 3}, {2, 2, 3, 6}};

using CompletionTest = CoherentTest;

TEST_F(CompletionTest, SingleProcessorLearnsItIsAloneWithItsOwnCores) {
  build({0}, {}, {with_cores(2)});
  run();
  // F0 0x60: node count - 1 = 0, core total - 1 = 1; F0 0x68 bit 15 set.
  EXPECT_EQ(f0_field(0, kNodeId, kNodeCount), 0u);
  EXPECT_EQ(f0_field(0, kNodeId, kCoreTotalLow), 1u);
  EXPECT_EQ(f0_field(0, kLinkTransactionControl, kConfigLimit), 1u);
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// Four nodes with 2, 2, 4 and 4 cores (family 10h model 2, one-register
// total): every node gets node count - 1 = 3 in F0 0x60 bits 6:4 and core
// total - 1 = 11 in bits 20:16, then the limit bit; F0 0x160 is not written.
// Every core count (F3 0x190 read) comes before the first total is written.
TEST_F(CompletionTest, FourNodesLearnNodeCountAndSummedCores) {
  build(kRingPositions, kRingLinks, {with_cores(2), with_cores(2), with_cores(4), with_cores(4)});
  run();
  for (uint8_t n = 0; n < 4; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ(f0_field(n, kNodeId, kNodeCount), 3u);
    EXPECT_EQ(f0_field(n, kNodeId, kCoreTotalLow), 11u);
    EXPECT_EQ(f0_field(n, kLinkTransactionControl, kConfigLimit), 1u);
  }
  EXPECT_TRUE(f0_writes(kNodeIdExtension, kNodeIdExtension).empty());

  bool counting = false, totals_written = false, limits_written = false;
  for (const sim::Access& a : board.cfg_accesses()) {
    const uint32_t function = (a.where >> 12) & 7, reg = a.where & 0xFFF;
    if (a.kind == sim::AccessKind::CfgRead && function == 3 && reg == kDisabledCores) {
      EXPECT_FALSE(totals_written) << "a core count read after a total was written";
      counting = true;
    }
    if (a.kind == sim::AccessKind::CfgWrite && function == 0 && reg == kNodeId && counting) {
      EXPECT_FALSE(limits_written) << "a total written after a limit bit";
      totals_written = true;
    }
    if (a.kind == sim::AccessKind::CfgWrite && function == 0 && reg == kLinkTransactionControl) {
      EXPECT_TRUE(totals_written);
      limits_written = true;
    }
  }
  EXPECT_TRUE(limits_written);
  expect_clean_routing();
}

// Eight family 10h model 9 processors of six cores: core total 48, so
// total - 1 = 47 = 0b101111 is split: 15 in F0 0x60 bits 20:16, 1 in F0 0x160
// bits 18:16; node count - 1 = 7.
TEST_F(CompletionTest, CoreTotalAboveThirtyTwoIsSplitOverTwoRegisters) {
  const std::vector<std::pair<int, int>> ladder = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4},
                                                   {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
  build({0, 1, 2, 3, 4, 5, 6, 7}, wire(8, ladder), std::vector<sim::ProcessorSpec>(8, with_cores(6, 9)));
  run();
  for (uint8_t n = 0; n < 8; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ(f0_field(n, kNodeId, kNodeCount), 7u);
    EXPECT_EQ(f0_field(n, kNodeId, kCoreTotalLow), 15u);
    EXPECT_EQ(f0_field(n, kNodeIdExtension, kCoreTotalHigh), 1u);
    EXPECT_EQ(f0_field(n, kLinkTransactionControl, kConfigLimit), 1u);
  }
  expect_clean_routing();
}

// No graph of the host's list has four nodes: only node 0 is programmed, with
// node count 1 and its own two cores; nodes 1 to 3 keep their tokens and get
// no limit bit.
TEST_F(CompletionTest, AfterAMismatchOnlyNodeZeroIsProgrammed) {
  const uint8_t pair[] = {2, 0x02, 0xFF, 0x00, 0x11, 0x00, 0x00, 0x01, 0xFF};
  const uint8_t* const list[] = {pair, nullptr};
  config.topology_list = list;
  build(kRingPositions, kRingLinks, {with_cores(2), with_cores(2), with_cores(4), with_cores(4)});
  run();
  ASSERT_EQ(event_codes(), (std::vector<uint32_t>{0x1004, 0x1004, 0x1004, 0x1001}));
  EXPECT_EQ(events.back().payload, (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(f0_field(0, kNodeId, kNodeCount), 0u);
  EXPECT_EQ(f0_field(0, kNodeId, kCoreTotalLow), 1u);
  EXPECT_EQ(f0_field(0, kLinkTransactionControl, kConfigLimit), 1u);
  for (uint8_t n = 1; n < 4; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ(f0_field(n, kNodeId, kDiscoveryToken), n);
    EXPECT_EQ(f0_field(n, kNodeId, kNodeCount), 0u);
    EXPECT_EQ(f0_field(n, kLinkTransactionControl, kConfigLimit), 0u);
  }
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// Processors whose every core is marked disabled report a core count of 0.
// Every node that answered runs at least one core, so the total counts one
// per such node: total - 1 is written as 0 for one node, 1 for two, never as
// 0xFF (31 in F0 0x60 bits 20:16, 7 in F0 0x160 bits 18:16 on model 8 and later).
struct NoWorkingCores {
  const char* name;
  int nodes;
  uint8_t model;
  uint32_t total_less_one;
};

void PrintTo(const NoWorkingCores& c, std::ostream* out) { *out << c.name; }

class CoreTotalWithoutWorkingCores : public CompletionTest, public ::testing::WithParamInterface<NoWorkingCores> {};

TEST_P(CoreTotalWithoutWorkingCores, CountsOneCorePerNode) {
  const NoWorkingCores& c = GetParam();
  sim::ProcessorSpec none = with_cores(2, c.model);
  none.disabled_cores = 0x3;
  if (c.nodes == 1) {
    build({0}, {}, {none});
  } else {
    build({0, 1}, wire(2, {{0, 1}}), {none, none});
  }
  run();
  for (uint8_t n = 0; n < c.nodes; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ(f0_field(n, kNodeId, kCoreTotalLow), c.total_less_one);
    if (c.model >= 8) {
      EXPECT_EQ(f0_field(n, kNodeIdExtension, kCoreTotalHigh), 0u);
    }
  }
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

INSTANTIATE_TEST_SUITE_P(Completion, CoreTotalWithoutWorkingCores,
                         ::testing::Values(NoWorkingCores{"OneNodeModel2", 1, 2, 0},
                                           NoWorkingCores{"OneNodeModel9", 1, 9, 0},
                                           NoWorkingCores{"TwoNodesModel2", 2, 2, 1}),
                         [](const ::testing::TestParamInfo<NoWorkingCores>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace coherent_test
