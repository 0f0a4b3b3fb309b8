// The two sublinks of a split family 10h link (L and L + 4) share a clock:
// after the run they must stand at a pair of frequency codes the part allows
// (equal, or for the higher code H the lower one among those H allows: 2 with
// 0; 5 with 0, 2; 7 with 0, 4; 9 with 0, 2, 5; 11 with 6; 13 with 2, 4, 7). A
// sublink that runs but gets no port pair keeps the code its register holds;
// the other one is held to a code allowed beside it, when its mask has one.
// A sublink that has a processor port pair is never taken as unpaired.
#include "scenarios/scenario.h"

namespace {

using scenario::chain_end;
using scenario::Event;
using scenario::events;
using scenario::node_added;

constexpr uint16_t kFreqCapTo2200 = 0x1FF5;  // codes 0, 2, 4 to 12: 200 to 2200 MHz

class SublinkPairs : public scenario::Scenario {
 protected:
  // Family 10h, four cores; P0's southbridge link as given.
  void add_processors(int count, uint8_t southbridge_link = 2) {
    for (int i = 0; i < count; ++i) {
      sim::ProcessorSpec s;
      s.cores = 4;
      if (i == 0) s.southbridge_link = southbridge_link;
      board.add_processor(s);
    }
  }
  void capable_of(int position, uint8_t link, uint16_t freq_cap) {
    describe_link(position, link, [=](sim::ProcessorLinkSpec& l) { l.freq_cap = freq_cap; });
  }
  // A link's frequency register as an earlier run left it.
  void left_at(int position, uint8_t link, uint8_t code) {
    const sim::nb_regs::Reg reg = sim::nb_regs::link_reg(link, sim::nb_regs::kLinkFrequency);
    board.processor(position).f(reg.function).poke_field(reg.offset, 11, 8, code);
  }
};

// P0 and P1 joined only by the two 8-bit sublinks of link 1; P0's end of L1
// has a Link Failure, which appears after the first read (or sticks from the
// start). Discovery leaves P0 L1 alone (reporting the failure that
// appeared), finds P1 over L5, and from P1's side L1 gives no answer. L1
// gets no port pair at either end and keeps code 0 from reset; L5's pair
// would run at 14 (2600 MHz, the default capability 0xFFF5), which the
// sublinks do not allow beside 0, so it gives up 14 to 10 and runs at 9
// (1600 MHz, allowed with 0), on both processors.
//
// | register / link               | value          | why                                    |
// | P0, P1 L5 frequency (F4 0x88) | 9              | highest code of 0xFFF5 allowed with 0  |
// | P0, P1 L1 frequency (F0 0x88) | 0              | no pair: left at reset                 |
// | P0, P1 L1 widths              | 0x00           | left at reset: 8 bits each way         |
// | P0, P1 L5 widths              | 0x00           | 8 bits each way, as both ends can do   |
struct LateFailure {
  const char* name;
  sim::LinkFailure failure;
  std::vector<Event> expected;
};

void PrintTo(const LateFailure& c, std::ostream* out) { *out << c.name; }

class CoherentSublinkLeftAlone : public SublinkPairs, public testing::WithParamInterface<LateFailure> {};

TEST_P(CoherentSublinkLeftAlone, HoldsTheOtherSublinkToACodeAllowedBesideIt) {
  add_processors(2);
  for (int p : {0, 1}) {
    eight_bit_link(p, 1);
    eight_bit_link(p, 5);
  }
  describe_link(0, 1, [](sim::ProcessorLinkSpec& l) { l.failure = GetParam().failure; });
  board.join(0, 1, 1, 1);
  board.join(0, 5, 1, 5);
  board.add_chain(0, 2).add_device();
  run();

  EXPECT_EQ(events(), GetParam().expected);
  for (int p : {0, 1}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(frequency(p, 5), 9u);
    EXPECT_EQ(frequency(p, 1), 0u);
    EXPECT_EQ(widths(p, 5), 0x00u);
    EXPECT_EQ(widths(p, 1), 0x00u);
  }
  expect_checks_clean();
}

INSTANTIATE_TEST_SUITE_P(Faults, CoherentSublinkLeftAlone,
                         testing::Values(LateFailure{"FailureThatAppearsLater",
                                                     sim::LinkFailure::kAppearsLater,
                                                     {{EV_CLASS_HW_FAULT, EV_HW_LINK_FAILURE, {0, 1}},
                                                      node_added(0, 5, 1),
                                                      {EV_CLASS_WARNING, EV_COH_NO_ANSWER, {1, 1}},
                                                      chain_end(0, 2, 0)}},
                                         LateFailure{"FailureThatSticks",
                                                     sim::LinkFailure::kSticks,
                                                     {node_added(0, 5, 1),
                                                      {EV_CLASS_WARNING, EV_COH_NO_ANSWER, {1, 1}},
                                                      chain_end(0, 2, 0)}}),
                         [](const testing::TestParamInfo<LateFailure>& row) { return std::string(row.param.name); });

// One processor link split into a coherent sublink and a chain: P0 L2 to P1
// L2, and on L6, as the southbridge link, a chain that gets no port pair, its
// frequency register as an earlier run left it. L2's pair selects the highest
// code both its ends have; beside L6 it gives up codes only while the two
// may not run together and a lower code of its mask may.
//
// | L6 holds | L2's codes | L2 ends at | why                                                  |
// | 0        | 0x1FF5     | 9          | 12 to 10 are not allowed with 0, 9 is                |
// | 13       | 0x7FF5     | 13         | 14 is allowed with nothing lower; 13 equals 13       |
// | 6        | 0x1FF5     | 11         | 12 is not allowed with 6, 11 is                      |
// | 3        | 0x1FF5     | 0          | nothing but 3 goes with 3, and the mask has no 3:    |
// |          |            |            | the pair keeps the code it runs at (0 after reset),  |
// |          |            |            | with EV_OPT_NO_COMMON_FREQUENCY; a start no earlier  |
// |          |            |            | boot leaves, so the pair stays one not allowed       |
struct HeldCode {
  const char* name;
  uint8_t unpaired_code;
  uint16_t freq_cap;
  uint8_t expected;
  bool allowed;       // the pair the run ends at
  bool kept = false;  // L2 keeps the code it runs at
};

void PrintTo(const HeldCode& c, std::ostream* out) { *out << c.name; }

class UnpairedSublinkCode : public SublinkPairs, public testing::WithParamInterface<HeldCode> {};

TEST_P(UnpairedSublinkCode, IsTheOneItsRegisterHolds) {
  const HeldCode& c = GetParam();
  add_processors(2, 6);
  capable_of(0, 2, c.freq_cap);
  capable_of(1, 2, c.freq_cap);
  board.join(0, 2, 1, 2);
  board.add_chain(0, 6);  // nothing on it answers: no port pair
  left_at(0, 6, c.unpaired_code);
  run();

  std::vector<Event> expected = {node_added(0, 2, 1), chain_end(0, 6, 0xFF)};
  if (c.kept) expected.push_back({EV_CLASS_WARNING, EV_OPT_NO_COMMON_FREQUENCY, {0, 2, 0xFF}});
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(frequency(0, 6), c.unpaired_code) << "L6 left as it was";
  EXPECT_EQ(frequency(0, 2), c.expected);
  EXPECT_EQ(frequency(1, 2), c.expected);
  const sim::CheckResult warm_reset = board.check_warm_reset();
  if (!c.allowed) {
    ASSERT_EQ(warm_reset.problems.size(), 1u);
    EXPECT_NE(warm_reset.problems[0].find("do not allow this pair"), std::string::npos) << warm_reset.problems[0];
  } else {
    expect_checks_clean();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, UnpairedSublinkCode,
                         testing::Values(HeldCode{"AtResetCode", 0, kFreqCapTo2200, 9, true},
                                         HeldCode{"EarlierRunsFastCode", 13, 0x7FF5, 13, true},
                                         HeldCode{"EarlierRunsSlowCode", 6, kFreqCapTo2200, 11, true},
                                         HeldCode{"NoLowerCodeAllowed", 3, kFreqCapTo2200, 0, false, true}),
                         [](const testing::TestParamInfo<HeldCode>& row) { return std::string(row.param.name); });

// A second call on the same split link, with a device on the chain: the first
// call pairs L6 with the device (at 6, 1000 MHz, what the device can do) and
// holds L2 to 11 beside it (12 is not allowed with 6). On the second call the
// device keeps its unit ID, so the chain ends at depth 0xFF without a pair,
// and L6 goes on at the 6 its register holds: L2 is held to 11 again, and the
// second call ends in the first one's state.
//
// | register                  | value      | why                                            |
// | P0 F0 0xC8 (L2 frequency) | 0xFFF50B00 | capability 0xFFF5, code 11, after either call  |
// | P0 F4 0xC8 (L6 frequency) | code 6     | the device's highest code                      |
TEST_F(SublinkPairs, SecondCallKeepsTheCodeBesideAChainThatGotNoPair) {
  add_processors(2, 6);
  board.join(0, 2, 1, 2);
  board.add_chain(0, 6).add_device();
  run();
  const std::vector<Event> first_events = events();
  const scenario::RegisterState first = scenario::register_state(board);
  EXPECT_EQ(reg(0, 0, 0xC8), 0xFFF50B00u);
  EXPECT_EQ(frequency(0, 6), 6u);
  expect_checks_clean();

  run();
  EXPECT_EQ(events(), (std::vector<Event>{node_added(0, 2, 1), chain_end(0, 6, 0xFF)}));
  EXPECT_EQ(first_events, (std::vector<Event>{node_added(0, 2, 1), chain_end(0, 6, 0)}));
  EXPECT_EQ(scenario::differences(first, scenario::register_state(board)), "");
  expect_checks_clean();
}

// The same split link with the southbridge chain's sublink failed for good
// (its Link Failure sticks). The chain is walked without a test and its
// device numbered at 6 (1000 MHz). A Link Failure bit does not tell the
// module whether the link would run again once written back, so the chain
// still holds L2 beside it: 12 is not allowed with 6, 11 is, on the first
// call as on the second, where the chain gets no pair and its register holds
// 6. (The model takes a sublink whose failure sticks as not running, so the
// pair is allowed either way.)
TEST_F(SublinkPairs, AChainOnAFailedSublinkHoldsAsOneThatRuns) {
  add_processors(2, 6);
  describe_link(0, 6, [](sim::ProcessorLinkSpec& l) { l.failure = sim::LinkFailure::kSticks; });
  board.join(0, 2, 1, 2);
  board.add_chain(0, 6).add_device();
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call == 1 ? "first call" : "second call");
    run();
    EXPECT_EQ(frequency(0, 2), 11u);
    EXPECT_EQ(frequency(1, 2), 11u);
    expect_checks_clean_except({"faults"});
  }
}

// Node 0's southbridge link is a coherent sublink: P0 L2 leads to P1 and L6,
// the southbridge link, to P2, each sublink end able to run only 200 and 1000
// MHz (codes 0 and 6). The chain walk of L6 finds no device and gives it no
// pair, but discovery did: L6 is paired, so nothing holds L2 to the reset code
// of an unpaired chain. Both pairs run at 6, equal codes.
//
// The walk's one request for a first device goes down a coherent link, which
// the model records as a fault (no chain there): the "faults" check is left
// out, every other one must hold.
TEST_F(SublinkPairs, ASouthbridgeLinkThatIsACoherentSublinkIsPaired) {
  add_processors(3, 6);
  for (uint8_t link : {2, 6}) capable_of(0, link, 0x0041);
  board.join(0, 2, 1, 0);
  board.join(0, 6, 2, 0);
  run();

  const std::vector<Event> expected = {node_added(0, 2, 1), node_added(0, 6, 2), chain_end(0, 6, 0xFF)};
  EXPECT_EQ(events(), expected);
  for (auto [p, link] : {std::pair<int, uint8_t>{0, 2}, {0, 6}, {1, 0}, {2, 0}}) {
    SCOPED_TRACE(testing::Message() << "P" << p << " L" << int{link});
    EXPECT_EQ(frequency(p, link), 6u);
  }
  expect_checks_clean_except({"faults"});
}

// P0 L2 leads to P1 and L6 to a chain the host skips (on_skip_link): the
// chain is never walked and L6 gets no pair. When L6 is connected it runs all
// the same, at the code its register holds (0 after reset), so L2's pair
// gives up 14 to 10 and runs at 9 (1600 MHz, allowed beside 0); with nothing
// on L6 it imposes nothing and L2 runs at 14 (2600 MHz, both ends' highest).
//
// | L6                 | L2 (P0 and P1) | why                                  |
// | chain, skipped     | 9              | highest code of 0xFFF5 allowed with 0 |
// | nothing, skipped   | 14             | no second sublink runs               |
FABRIC_STANDARD_CALL uint8_t skip_node0_link6(uint8_t node, uint8_t link) { return node == 0 && link == 6; }

class SkippedSublink : public SublinkPairs, public testing::WithParamInterface<bool> {};

TEST_P(SkippedSublink, HoldsItsPartnerWhileItIsConnected) {
  const bool connected = GetParam();
  add_processors(2, 3);
  board.join(0, 2, 1, 2);
  board.add_chain(0, 3).add_device();
  if (connected) board.add_chain(0, 6).add_device();
  config.on_skip_link = skip_node0_link6;
  run();
  EXPECT_EQ(events(), (std::vector<Event>{node_added(0, 2, 1), chain_end(0, 3, 0)}));
  EXPECT_EQ(frequency(0, 6), 0u) << "L6 left as it was";
  EXPECT_EQ(frequency(0, 2), connected ? 9u : 14u);
  EXPECT_EQ(frequency(1, 2), connected ? 9u : 14u);
  expect_checks_clean();
}

INSTANTIATE_TEST_SUITE_P(Host, SkippedSublink, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "ChainOnIt" : "NothingOnIt");
                         });

}  // namespace
