// The totals check: every processor that came up (routing enabled) holds the
// node count and the core total of those processors, less one, in F0 0x60
// bits 6:4 and 20:16 (bits 7:5 of the total in F0 0x160 bits 18:16 on family
// 10h model 8 and later); the total counts working cores (those F3 0x190
// does not mark disabled), and a total of no core at all is held as one, 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/processor_regs.h"

namespace {

using namespace sim;

// One processor per entry: its cores and disabled-core mask.
struct Cores {
  uint8_t built;
  uint8_t disabled;
};

// Totals poked as a run would leave them, routing enabled on every processor.
void hold_totals(Board& board, uint32_t node_count_less_one, uint32_t core_total_less_one) {
  for (int p = 0; p < board.processor_count(); ++p) {
    RegisterFile& f0 = board.processor(p).f(0);
    f0.poke_field(nb_regs::kLinkInitControl, nb_regs::kRoutingTableDisable, 0);
    f0.poke_field(nb_regs::kNodeId, nb_regs::kNodeIdField, static_cast<uint32_t>(p));
    f0.poke_field(nb_regs::kNodeId, nb_regs::kNodeCount, node_count_less_one);
    f0.poke_field(nb_regs::kNodeId, nb_regs::kCoreTotalLow, core_total_less_one & 0x1F);
    f0.poke_field(nb_regs::kNodeIdExtension, nb_regs::kCoreTotalHigh, core_total_less_one >> 5);
  }
}

// The boards on which the fabric totals used to be raised to the node count:
// the field the check wants (the working cores less one, 0 for none) and the
// one the raised total gave, which the check must refuse.
//
// | cores built / disabled mask (working)         | total | wanted | raised |
// | 1/0x0, 1/0x1, 1/0x0, 1/0x0 (1, 0, 1, 1)       | 3     | 2      | 3      |
// | 1/0x1, 1/0x0 (0, 1)                           | 1     | 0      | 1      |
// | 2/0x3, 2/0x3 (0, 0)                           | 0     | 0      | 1      |
struct TotalsBoard {
  const char* name;
  std::vector<Cores> processors;
  uint32_t wanted;
  uint32_t raised;
};

void PrintTo(const TotalsBoard& b, std::ostream* out) { *out << b.name; }

class TotalsCheck : public testing::TestWithParam<TotalsBoard> {};

TEST_P(TotalsCheck, WantsTheWorkingCoresLessOneNotTheTotalRaisedToTheNodeCount) {
  Board board;
  for (const Cores& c : GetParam().processors) {
    ProcessorSpec described;
    described.cores = c.built;
    described.disabled_cores = c.disabled;
    board.add_processor(described);
  }
  const uint32_t nodes_less_one = static_cast<uint32_t>(board.processor_count() - 1);

  hold_totals(board, nodes_less_one, GetParam().wanted);
  CheckResult result = board.check_totals();
  EXPECT_EQ(result.name, "totals");
  EXPECT_TRUE(result.ok()) << result.problems.front();

  hold_totals(board, nodes_less_one, GetParam().raised);
  result = board.check_totals();
  ASSERT_EQ(result.problems.size(), static_cast<size_t>(board.processor_count())) << "one problem per processor";
  EXPECT_NE(result.problems[0].find("processor 0 holds core total field " + std::to_string(GetParam().raised)),
            std::string::npos)
      << result.problems[0];
}

INSTANTIATE_TEST_SUITE_P(Boards, TotalsCheck,
                         testing::Values(TotalsBoard{"OneOfFourFusedOff", {{1, 0}, {1, 1}, {1, 0}, {1, 0}}, 2, 3},
                                         TotalsBoard{"NoCoreAndOneCore", {{1, 1}, {1, 0}}, 0, 1},
                                         TotalsBoard{"NoCoreAnywhere", {{2, 3}, {2, 3}}, 0, 1}),
                         [](const testing::TestParamInfo<TotalsBoard>& row) { return std::string(row.param.name); });

// Only processors with routing enabled came up: one left with routing off
// neither counts nor is checked. A node count that does not match is named.
TEST(TotalsCheck, CountsTheProcessorsThatCameUpAndNamesAWrongNodeCount) {
  Board board;
  for (int p = 0; p < 3; ++p) board.add_processor();  // two cores each
  hold_totals(board, 1, 3);                           // two nodes, four cores
  board.processor(2).f(0).poke_field(nb_regs::kLinkInitControl, nb_regs::kRoutingTableDisable, 1);
  EXPECT_TRUE(board.check_totals().ok());

  board.processor(1).f(0).poke_field(nb_regs::kNodeId, nb_regs::kNodeCount, 2);
  const CheckResult result = board.check_totals();
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0], "processor 1 holds node count 3 (field 2), but 2 processors came up");
}

// Family 10h model 8 and later hold bits 7:5 of the total apart: 8 + 8 + 8 +
// 8 + 2 = 34 cores, less one 33 = 0b100001, is 1 in F0 0x60 bits 20:16 and 1
// in F0 0x160 bits 18:16. The earlier models hold bits 4:0 only.
TEST(TotalsCheck, ModelEightHoldsTheHighBitsOfTheTotalApart) {
  Board board;
  for (uint8_t cores : {8, 8, 8, 8, 2}) {
    ProcessorSpec described;
    described.model = 9;
    described.cores = cores;
    board.add_processor(described);
  }
  hold_totals(board, 4, 33);
  EXPECT_TRUE(board.check_totals().ok());
  for (int p = 0; p < board.processor_count(); ++p) {
    board.processor(p).f(0).poke_field(nb_regs::kNodeIdExtension, nb_regs::kCoreTotalHigh, 0);
  }
  EXPECT_EQ(board.check_totals().problems.size(), 5u) << "bits 7:5 of the total missing";
}

// Working cores by the family's mask: six bits on model 8 and later, four on
// the earlier models, none on family 0Fh; bits above the cores built do not count.
TEST(TotalsCheck, WorkingCoresFollowTheFamilysMask) {
  struct Case {
    Family family;
    uint8_t model;
    uint8_t cores;
    uint8_t disabled;
    uint8_t working;
  } cases[] = {
      {Family::k10h, 2, 4, 0x05, 2},  // cores 0 and 2 off
      {Family::k10h, 2, 2, 0x0C, 2},  // bits 2 and 3 lie above the two cores
      {Family::k10h, 9, 8, 0xC1, 7},  // bits 7:6 lie outside the six-bit mask
      {Family::k0Fh, 2, 2, 0x03, 2},  // no mask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cores " << int{c.cores} << " mask 0x" << std::hex << int{c.disabled});
    ProcessorSpec described;
    described.family = c.family;
    described.model = c.model;
    described.cores = c.cores;
    described.disabled_cores = c.disabled;
    Board board;
    EXPECT_EQ(board.add_processor(described).working_cores(), c.working);
  }
}

}  // namespace
