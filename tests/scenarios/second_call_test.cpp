// A second call of fabric_init on a machine the first call initialised: the
// whole sequence runs again and ends in the same programmed state (node IDs,
// routes, totals, chains, widths and frequencies), register for register.
// Fresh from reset, the first call is as ever (the example boards' runs say so).
#include <tuple>

#include "scenarios/scenario.h"

namespace {

using scenario::events;

struct Board {
  const char* name;
  int processors;
  std::vector<std::tuple<int, uint8_t, int, uint8_t>> links;
  sim::Family family = sim::Family::k10h;
  uint8_t model = 2;
  std::vector<uint8_t> cores = {};  // per processor; none given: four each
  uint8_t last_chain_link = 3;
};

void PrintTo(const Board& b, std::ostream* out) { *out << b.name; }

class SecondCall : public scenario::Scenario, public testing::WithParamInterface<Board> {};

// Two processors joined by two links, a square with a diagonal-free ring, a
// ladder of eight and a crossed ladder of eight; P0's southbridge chain of two devices on link 2 (family
// 10h, four cores each unless given) and, on the larger boards, a chain of
// one device on the last processor. The boards with 17 cores leave a core
// total less one of 16 (0b10000), whose low four bits, where the discovery
// tokens were, read 0: the earlier run is recognised by node 0's node count
// all the same.
TEST_P(SecondCall, EndsInTheFirstCallsState) {
  const Board& b = GetParam();
  for (int p = 0; p < b.processors; ++p) {
    sim::ProcessorSpec processor;
    processor.family = b.family;
    processor.model = b.model;
    processor.cores = b.cores.empty() ? 4 : b.cores.at(p);
    if (b.family == sim::Family::k0Fh) processor.capacity_field = 2;  // eight nodes (field 0 is one)
    if (p == 0) processor.southbridge_link = 2;
    board.add_processor(processor);
  }
  for (const auto& [a, la, z, lz] : b.links) board.join(a, la, z, lz);
  sim::IoChain& southbridge = board.add_chain(0, 2);
  southbridge.add_device();
  southbridge.add_device();
  if (b.processors > 2) board.add_chain(b.processors - 1, b.last_chain_link).add_device();

  run();
  const std::vector<scenario::Event> first_events = events();
  const scenario::RegisterState first = scenario::register_state(board);
  expect_checks_clean();
  ASSERT_EQ(std::count_if(first_events.begin(), first_events.end(),
                          [](const scenario::Event& e) { return e.code == EV_COH_NODE_ADDED; }),
            b.processors - 1);
  int cores = 0;
  for (int p = 0; p < b.processors; ++p) cores += board.processor(p).working_cores();
  for (int p = 0; p < b.processors && cores % 16 == 1; ++p) {
    EXPECT_EQ(field(p, 0, 0x60, 19, 16), 0u) << "P" << p << ": the token bits read 0";
  }

  board.clear_faults();
  run();
  EXPECT_EQ(scenario::differences(first, scenario::register_state(board)), "");
  // Discovery numbers the same processors over the same links. The chains'
  // devices keep the unit IDs the first call gave them, so none answers at
  // unit ID 0 any more: each chain ends before its first device (0xFF), and
  // the IO links keep the widths and frequencies they were programmed with.
  std::vector<scenario::Event> expected;
  for (scenario::Event e : first_events) {
    if (e.code == EV_NC_CHAIN_END) e.payload[2] = 0xFF;
    expected.push_back(e);
  }
  EXPECT_EQ(events(), expected);
  for (const scenario::Event& e : events()) {
    EXPECT_NE(e.code, uint32_t{EV_COH_STALE_TOKEN}) << e;
    EXPECT_NE(e.event_class, uint32_t{EV_CLASS_ERROR}) << e;
  }
  expect_checks_clean();
}

const std::vector<std::tuple<int, uint8_t, int, uint8_t>> kLadderOverLinksZeroToTwo = {
    {0, 0, 1, 0}, {0, 1, 2, 0}, {1, 1, 3, 0}, {2, 1, 3, 1}, {2, 2, 4, 0},
    {3, 2, 5, 0}, {4, 1, 5, 1}, {4, 2, 6, 0}, {5, 2, 7, 0}, {6, 1, 7, 1}};

const Board kBoards[] = {
    {"TwoProcessors", 2, {{0, 0, 1, 0}, {0, 1, 1, 1}}},
    {"FourInASquare", 4, {{0, 0, 1, 0}, {0, 1, 2, 0}, {1, 1, 3, 0}, {2, 1, 3, 1}}},
    {"EightInALadder",
     8,
     {{0, 0, 1, 0},
      {0, 1, 2, 0},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {2, 3, 4, 0},
      {3, 3, 5, 0},
      {4, 1, 5, 1},
      {4, 3, 6, 0},
      {5, 3, 7, 0},
      {6, 1, 7, 1}}},
    // End rungs P0-P1 and P6-P7, P2 to P5 cross-linked: the catalogue's
    // routes to node 3 pass node 4, and node 3's responses too, so node 4
    // cannot be put back before node 3.
    {"EightCrossLinked",
     8,
     {{0, 0, 1, 0},
      {0, 1, 2, 0},
      {1, 1, 3, 0},
      {2, 1, 4, 0},
      {2, 2, 5, 0},
      {3, 1, 4, 1},
      {3, 2, 5, 1},
      {4, 2, 6, 0},
      {5, 2, 7, 0},
      {6, 1, 7, 1}}},
    // 8 + 8 + 1 cores, family 10h model 9, in a triangle.
    {"ThreeModel9With17Cores", 3, {{0, 0, 1, 0}, {0, 1, 2, 0}, {1, 1, 2, 1}}, sim::Family::k10h, 9, {8, 8, 1}},
    // The earlier models and family 0Fh have at most four cores: 17 on the
    // ladder of eight, over links 0 to 2 (family 0Fh has no more).
    {"EightModel2With17Cores", 8, kLadderOverLinksZeroToTwo, sim::Family::k10h, 2, {4, 4, 2, 2, 2, 1, 1, 1}, 2},
    {"Eight0FhWith17Cores", 8, kLadderOverLinksZeroToTwo, sim::Family::k0Fh, 2, {4, 4, 2, 2, 2, 1, 1, 1}, 2},
};

INSTANTIATE_TEST_SUITE_P(Boards, SecondCall, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<Board>& row) { return std::string(row.param.name); });

}  // namespace
