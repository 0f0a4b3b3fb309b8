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

// Processors whose every core is marked disabled (F3 0x190) report a core
// count of 0. The total is the sum of the working cores, whatever the node
// count, less one in F0 0x60 bits 20:16 (and bits 7:5 in F0 0x160 bits 18:16
// on model 8 and later); only a total of no core at all, which has no "less
// one", is written as one core, 0, and never as 31 (or 7 above it).
//
// | cores per node (working) | total | bits 20:16 | why                               |
// | 0                        | 0     | 0          | no core: written as one           |
// | 0, 0                     | 0     | 0          | the same, not raised to two nodes |
// | 0, 1                     | 1     | 0          | one core, not raised to two       |
// | 1, 0, 1, 1               | 3     | 2          | three cores, not raised to four   |
struct WorkingCores {
  const char* name;
  uint8_t model;
  std::vector<uint8_t> working;  // per node: 1 working core of 2, or none
  uint32_t total_less_one;
};

void PrintTo(const WorkingCores& c, std::ostream* out) { *out << c.name; }

class CoreTotalOfWorkingCores : public CompletionTest, public ::testing::WithParamInterface<WorkingCores> {};

TEST_P(CoreTotalOfWorkingCores, IsWrittenAsCountedAndNoCoreAsOne) {
  const WorkingCores& c = GetParam();
  std::vector<sim::ProcessorSpec> specs;
  for (uint8_t working : c.working) {
    sim::ProcessorSpec two = with_cores(2, c.model);
    two.disabled_cores = working == 0 ? 0x3 : 0x2;
    specs.push_back(two);
  }
  const int nodes = static_cast<int>(specs.size());
  std::vector<int> in_order;
  for (int n = 0; n < nodes; ++n) in_order.push_back(n);
  const std::vector<std::pair<int, int>> square = {{0, 1}, {0, 2}, {1, 3}, {2, 3}};
  build(in_order, nodes == 1 ? std::vector<FabricLink>{} : nodes == 2 ? wire(2, {{0, 1}}) : wire(4, square), specs);
  run();
  for (uint8_t n = 0; n < nodes; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ(f0_field(n, kNodeId, kNodeCount), static_cast<uint32_t>(nodes - 1));
    EXPECT_EQ(f0_field(n, kNodeId, kCoreTotalLow), c.total_less_one);
    if (c.model >= 8) {
      EXPECT_EQ(f0_field(n, kNodeIdExtension, kCoreTotalHigh), 0u);
    }
  }
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
  const sim::CheckResult totals = board.check_totals();
  EXPECT_TRUE(totals.ok()) << totals.problems.front();
}

INSTANTIATE_TEST_SUITE_P(Completion, CoreTotalOfWorkingCores,
                         ::testing::Values(WorkingCores{"NoCoreOnOneNodeModel2", 2, {0}, 0},
                                           WorkingCores{"NoCoreOnOneNodeModel9", 9, {0}, 0},
                                           WorkingCores{"NoCoreOnTwoNodes", 2, {0, 0}, 0},
                                           WorkingCores{"NoCoreOnTwoNodesModel9", 9, {0, 0}, 0},
                                           WorkingCores{"OneCoreOnTwoNodes", 2, {0, 1}, 0},
                                           WorkingCores{"ThreeCoresOnFourNodes", 2, {1, 0, 1, 1}, 2}),
                         [](const ::testing::TestParamInfo<WorkingCores>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace coherent_test
