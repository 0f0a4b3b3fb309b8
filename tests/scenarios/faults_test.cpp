// Boards with something wrong: failed links, a processor of the other
// family, a fabric no topology of the host's list fits, a device that does
// not take its unit ID. The run goes on past each, as far as it can.
#include "scenarios/scenario.h"

namespace {

using scenario::chain_end;
using scenario::Event;
using scenario::events;
using scenario::node_added;

class Faults : public scenario::Scenario {
 protected:
  // Family 10h processors; P0's southbridge chain on link 2 holds one device.
  void add_processors(int count, const sim::ProcessorSpec& params = {}) {
    for (int i = 0; i < count; ++i) {
      sim::ProcessorSpec s = params;
      if (board.processor_count() == 0) s.southbridge_link = 2;
      board.add_processor(s);
    }
  }
  void failing(int position, uint8_t link, sim::LinkFailure failure, uint8_t crc_errors = 0) {
    describe_link(position, link, [=](sim::ProcessorLinkSpec& l) {
      l.failure = failure;
      l.crc_errors = crc_errors;
    });
  }
};

struct ClearedFailure {
  uint8_t crc_errors;  // at P0's end
  Event reported;
};

class ClearedLinkFailure : public Faults, public testing::WithParamInterface<ClearedFailure> {};

// P0 L0 - P1 L0 with a Link Failure at both ends that clears when written
// back; P0's end may also carry CRC errors. Each end is reported as it is
// explored, and the link is used all the same.
//
// | register / link          | value        | why                                             |
// | F0 0x84 bit 4, both ends | 0            | cleared by the write-back                       |
// | P0 F0 0x84 9:8           | CRC errors   | reported, never cleared                         |
// | F0 0x60 6:4              | 1            | two nodes                                       |
// | P0 L0 / P1 L0            | 0x11, 14     | selected and programmed as any healthy link     |
TEST_P(ClearedLinkFailure, IsReportedAndTheLinkStillUsed) {
  add_processors(2);
  failing(0, 0, sim::LinkFailure::kClears, GetParam().crc_errors);
  failing(1, 0, sim::LinkFailure::kClears);
  board.join(0, 0, 1, 0);
  board.add_chain(0, 2).add_device();
  run();

  const std::vector<Event> expected = {
      GetParam().reported, node_added(0, 0, 1), {EV_CLASS_HW_FAULT, EV_HW_LINK_FAILURE, {1, 0}}, chain_end(0, 2, 0)};
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(field(0, 0, 0x84, 4, 4), 0u);
  EXPECT_EQ(field(1, 0, 0x84, 4, 4), 0u);
  EXPECT_EQ(field(0, 0, 0x84, 9, 8), GetParam().crc_errors);
  for (int p : {0, 1}) {
    EXPECT_EQ(field(p, 0, 0x60, 6, 4), 1u);
    EXPECT_EQ(widths(p, 0), 0x11u);
    EXPECT_EQ(frequency(p, 0), 14u);
  }
  expect_checks_clean();
}

INSTANTIATE_TEST_SUITE_P(CrcErrors, ClearedLinkFailure,
                         testing::Values(ClearedFailure{0, {EV_CLASS_HW_FAULT, EV_HW_LINK_FAILURE, {0, 0}}},
                                         ClearedFailure{2, {EV_CLASS_HW_FAULT, EV_HW_CRC_ERROR, {0, 0, 2}}},
                                         ClearedFailure{3, {EV_CLASS_HW_FAULT, EV_HW_CRC_ERROR, {0, 0, 3}}}));

// Square P0-P1-P3-P2-P0 whose link P0 L1 - P2 L0 has a Link Failure that
// stays set at both ends: the link is left alone without an event and the
// fabric is the chain P0-P1-P3-P2, graph 4 with perm (2, 0, 1, 3).
// Numbering: P1 node 1 (P0 link 0), P3 node 2 (P1 link 1), P2 node 3 (P3 link 1).
//
// | register / link              | value      | why                                               |
// | F0 0x60 6:4                  | 3          | four nodes all the same                           |
// | P0 F0 0x4C (node 3)          | 0x00040402 | cell (2, 3): via graph node 0 (node 1), link 0    |
// | P2 F0 0x40 (node 0)          | 0x00040804 | cell (3, 2): via graph node 1 (node 2), link 1    |
// | P0 F0 0xA4, P2 F0 0x84 bit 4 | 1          | still failed                                      |
// | P0 L1 / P2 L0 frequency      | 0          | never programmed: 200 MHz from reset              |
TEST_F(Faults, StuckLinkFailureShrinksTheFabric) {
  add_processors(4);
  board.join(0, 0, 1, 0);
  failing(0, 1, sim::LinkFailure::kSticks);
  failing(2, 0, sim::LinkFailure::kSticks);
  board.join(0, 1, 2, 0);
  board.join(1, 1, 3, 0);
  board.join(3, 1, 2, 1);
  board.add_chain(0, 2).add_device();
  run();

  const std::vector<Event> expected = {node_added(0, 0, 1), node_added(1, 1, 2), node_added(2, 1, 3),
                                       chain_end(0, 2, 0)};
  EXPECT_EQ(events(), expected);
  const uint8_t ids[] = {0, 1, 3, 2};
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(board.processor(p).node_id(), ids[p]);
    EXPECT_EQ(field(p, 0, 0x60, 6, 4), 3u);
  }
  EXPECT_EQ(reg(0, 0, 0x4C), 0x00040402u);
  EXPECT_EQ(reg(2, 0, 0x40), 0x00040804u);
  EXPECT_EQ(field(0, 0, 0xA4, 4, 4), 1u);
  EXPECT_EQ(field(2, 0, 0x84, 4, 4), 1u);
  EXPECT_EQ(frequency(0, 1), 0u);
  EXPECT_EQ(frequency(2, 0), 0u);
  expect_checks_clean();
}

// P0 reaches P1 (family 10h) on link 0 and a family 0Fh processor P2 on
// link 1: discovery is abandoned with node 0 alone, after node 0 had
// recorded its link to P1, so no one-node graph fits either. P1 was
// numbered but never explored: its routing stays disabled, so the routing
// and chain checks see node 0 alone and hold.
//
// | register                   | value      | why                                              |
// | P0 F0 0x40 to 0x5C         | 0x00040201 | every entry reset to self by the clean-up         |
// | P0 F0 0x60 6:4, 20:16      | 0, 1       | one node, its own two cores                       |
// | P0 F1 0xE0, 0xE4           | 0x1F000203 | its chains are walked: the southbridge, link 3    |
// |                            | 0x3F200303 |                                                   |
// | P1 F0 0x60 19:16, 0x6C 0   | 1, 1       | token 1 kept, routing still disabled              |
TEST_F(Faults, IncompatibleProcessorLeavesNodeZeroAlone) {
  add_processors(2);
  sim::ProcessorSpec other;
  other.family = sim::Family::k0Fh;
  other.capacity_field = 2;
  board.add_processor(other);
  board.join(0, 0, 1, 0);
  board.join(0, 1, 2, 0);
  board.add_chain(0, 2).add_device();
  board.add_chain(0, 3).add_device();
  board.add_chain(1, 2).add_device();
  run();

  const std::vector<Event> expected = {node_added(0, 0, 1),
                                       {EV_CLASS_ERROR, EV_COH_INCOMPATIBLE, {0, 1, 1}},
                                       {EV_CLASS_ERROR, EV_COH_UNMATCHED, {0}},
                                       chain_end(0, 2, 0),
                                       chain_end(0, 3, 0)};
  EXPECT_EQ(events(), expected);
  for (uint16_t target = 0; target < 8; ++target) EXPECT_EQ(reg(0, 0, uint16_t(0x40 + 4 * target)), 0x00040201u);
  EXPECT_EQ(field(0, 0, 0x60, 6, 4), 0u);
  EXPECT_EQ(field(0, 0, 0x60, 20, 16), 1u);
  EXPECT_EQ(reg(0, 1, 0xE0), 0x1F000203u);
  EXPECT_EQ(reg(0, 1, 0xE4), 0x3F200303u);
  EXPECT_EQ(field(1, 0, 0x60, 19, 16), 1u);
  EXPECT_EQ(field(1, 0, 0x6C, 0, 0), 1u);
  EXPECT_EQ(device(1, 2, 0).base_unit_id(), 0);
  expect_checks_clean();
}

// A family 0Fh node 0 reaching a family 10h processor on its first link:
// nothing was recorded, so graph 0 fits, and the family 0Fh clean-up stops
// node 0's coherent link; the non-coherent phase then leaves it alone.
//
// | register                 | value      | why                                            |
// | P0 F0 0x84 7:6           | 3          | End Of Chain and Transmitter Off on link 0     |
// | P0 F0 0xC4 7:6           | 0          | link 2 leads to a chain: not stopped           |
// | P0 F0 0x40, 0x44         | 0x00010101 | self, family 0Fh words                         |
TEST_F(Faults, IncompatibleProcessorStopsFamily0FhLinks) {
  sim::ProcessorSpec boot;
  boot.family = sim::Family::k0Fh;
  boot.capacity_field = 2;
  add_processors(1, boot);
  board.add_processor();
  board.join(0, 0, 1, 0);
  board.add_chain(0, 2).add_device();
  run();

  const std::vector<Event> expected = {{EV_CLASS_ERROR, EV_COH_INCOMPATIBLE, {0, 0, 0}}, chain_end(0, 2, 0)};
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(field(0, 0, 0x84, 7, 6), 3u);
  EXPECT_EQ(field(0, 0, 0xC4, 7, 6), 0u);
  EXPECT_EQ(reg(0, 0, 0x40), 0x00010101u);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00010101u);
  EXPECT_EQ(device(0, 2, 0).base_unit_id(), 1);
  expect_checks_clean();
}

// The three-node triangle as the host's only graph.
constexpr uint8_t kTriangle[] = {3,    0x06, 0xFF, 0x00, 0x11, 0x00, 0x22, 0x00, 0x00, 0x05,
                                 0xFF, 0x00, 0x22, 0x00, 0x00, 0x00, 0x11, 0x03, 0xFF};
const uint8_t* const kTriangleOnly[] = {kTriangle, nullptr};

// P0 between P1 (link 0) and P2 (link 1): a chain of three, which the host's
// list (the triangle alone) does not hold. The fabric is reduced to node 0
// and every route stays as discovery left it. Three checks cannot hold by
// design and are left out: "routing", since P1 and P2 keep routing enabled
// with discovery's temporary routes, which serve only node 0's requests;
// "chains", since only node 0 (last_node 0) gets the map entries while P1
// and P2 route with empty maps; and "totals", since node 0 is told of one
// node while P1 and P2 still route and hold their tokens in place of totals.
// What those nodes hold instead is checked.
//
// | register                    | value      | why                                                 |
// | P0 F0 0x44, 0x48, 0x4C      | 0x00000402 | node 1 over link 0; node 2 and probe target 3 over  |
// |                             | 0x00000804 | link 1, with empty broadcast routes                 |
// | P0 F0 0x60 6:4              | 0          | one node                                            |
// | P1, P2 F0 0x40              | 0x00000402 | node 0 back over their link 0                       |
// | P1, P2 F0 0x60 19:16, 6:4   | 1 / 2, 0   | tokens kept, no totals                              |
// | P1, P2 F1 0xE0              | 0          | maps are written on node 0 only                     |
TEST_F(Faults, UnmatchedTopologyLeavesNodeZeroAlone) {
  add_processors(3);
  board.join(0, 0, 1, 0);
  board.join(0, 1, 2, 0);
  board.add_chain(0, 2).add_device();
  board.add_chain(1, 2).add_device();
  config.topology_list = kTriangleOnly;
  run();

  const std::vector<Event> expected = {
      node_added(0, 0, 1), node_added(0, 1, 2), {EV_CLASS_ERROR, EV_COH_UNMATCHED, {2}}, chain_end(0, 2, 0)};
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00000402u);
  EXPECT_EQ(reg(0, 0, 0x48), 0x00000804u);
  EXPECT_EQ(reg(0, 0, 0x4C), 0x00000804u);
  EXPECT_EQ(field(0, 0, 0x60, 6, 4), 0u);
  EXPECT_EQ(reg(0, 1, 0xE0), 0x1F000203u);
  for (int p : {1, 2}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(board.processor(p).node_id(), p);
    EXPECT_TRUE(board.processor(p).routing_enabled());
    EXPECT_EQ(reg(p, 0, 0x40), 0x00000402u);
    EXPECT_EQ(field(p, 0, 0x60, 19, 16), uint32_t(p));
    EXPECT_EQ(field(p, 0, 0x60, 6, 4), 0u);
    EXPECT_EQ(reg(p, 1, 0xE0), 0u);
  }
  EXPECT_EQ(device(1, 2, 0).base_unit_id(), 0);
  expect_checks_clean_except({"routing", "chains", "totals"});
}

// A second call on that board. Node 0 shows node count 1, as after a reset,
// and P1 and P2 still hold the tokens 1 and 2 discovery gave them: met again
// in the same order, each holds the number the call gives next and is
// numbered so again (not refused as a stale token), and the call ends where
// the first did, register for register. The southbridge device keeps its
// unit ID, so that chain ends before it (0xFF).
TEST_F(Faults, SecondCallAfterTheFabricWasReducedToNodeZeroEndsTheSame) {
  add_processors(3);
  board.join(0, 0, 1, 0);
  board.join(0, 1, 2, 0);
  board.add_chain(0, 2).add_device();
  config.topology_list = kTriangleOnly;
  run();
  const scenario::RegisterState first = scenario::register_state(board);

  board.clear_faults();
  run();
  const std::vector<Event> expected = {
      node_added(0, 0, 1), node_added(0, 1, 2), {EV_CLASS_ERROR, EV_COH_UNMATCHED, {2}}, chain_end(0, 2, 0xFF)};
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(scenario::differences(first, scenario::register_state(board)), "");
}

// One processor with chains on links 0 (southbridge), 1 and 3; the first
// device on link 1 ignores the write of its Base UnitID, so the read-back at
// unit ID 1 differs and the chain ends there. Its buses and map entry stay
// given; the chain on link 3 takes the next.
//
// | register / link            | value      | why                                          |
// | F1 0xE0, 0xE4, 0xE8        | 0x1F000003 | buses 0x00-0x1F, 0x20-0x3F, 0x40-0x5F        |
// |                            | 0x3F200103 |                                              |
// |                            | 0x5F400303 |                                              |
// | link 1 devices' unit IDs   | 0, 0       | neither was numbered                         |
// | P0 L1 frequency            | 0          | the link is in no pair: 200 MHz from reset   |
TEST_F(Faults, UnitIdThatDoesNotStickEndsTheChain) {
  sim::ProcessorSpec params;
  params.southbridge_link = 0;
  board.add_processor(params);
  board.add_chain(0, 0).add_device();
  sim::IoChain& stuck = board.add_chain(0, 1);
  sim::IoDeviceSpec deaf;
  deaf.unit_id_sticks = false;
  stuck.add_device(deaf);
  stuck.add_device();
  board.add_chain(0, 3).add_device();
  run();

  const std::vector<Event> expected = {chain_end(0, 0, 0),
                                       {EV_CLASS_ERROR, EV_NC_UNIT_ID_MISMATCH, {0, 1, 0, 1}},
                                       chain_end(0, 1, 0xFF),
                                       chain_end(0, 3, 0)};
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(reg(0, 1, 0xE0), 0x1F000003u);
  EXPECT_EQ(reg(0, 1, 0xE4), 0x3F200103u);
  EXPECT_EQ(reg(0, 1, 0xE8), 0x5F400303u);
  EXPECT_EQ(stuck.device(0).base_unit_id(), 0);
  EXPECT_EQ(stuck.device(1).base_unit_id(), 0);
  EXPECT_EQ(device(0, 3, 0).base_unit_id(), 1);
  EXPECT_EQ(frequency(0, 1), 0u);
  EXPECT_EQ(frequency(0, 3), 6u);
  expect_checks_clean();
}

}  // namespace

namespace {

FABRIC_STANDARD_CALL uint8_t skip_both_ends_of_l1(uint8_t, uint8_t link) { return link == 1; }

// Two processors joined L0-L0 and L1-L1, P0's southbridge chain on L2.
void two_links_and_a_chain(sim::Board& b, sim::LinkFailure p0_l1) {
  sim::ProcessorSpec boot;
  boot.southbridge_link = 2;
  boot.links[1].failure = p0_l1;
  b.add_processor(boot);
  b.add_processor({});
  b.join(0, 0, 1, 0);
  b.join(0, 1, 1, 1);
  b.add_chain(0, 2).add_device();
}

// P0's end of L1 has a Link Failure that does not clear, P1's end none.
// Node 0 leaves its L1 alone; node 1 sees nothing wrong at its end of L1 and
// probes it, and nothing answers (the model carries no traffic over a stuck
// link): a warning 0x1008 (node 1, link 1), and the fabric comes up on L0
// exactly as when the host skips both ends of L1. The only register that
// differs is the failure bit itself (P0 F0 0xA4 bit 4).
TEST_F(Faults, ProbeThatNobodyAnswersLeavesTheLinkAsIfBothEndsWereSkipped) {
  std::vector<Event> skipped_events;
  scenario::RegisterState skipped;
  {
    sim::Board both_ends_skipped;  // the current machine while it lives
    two_links_and_a_chain(both_ends_skipped, sim::LinkFailure::kNone);
    config.on_skip_link = skip_both_ends_of_l1;
    run();
    skipped_events = events();
    skipped = scenario::register_state(both_ends_skipped);
    EXPECT_TRUE(both_ends_skipped.faults().empty()) << both_ends_skipped.faults().front();
  }
  two_links_and_a_chain(board, sim::LinkFailure::kSticks);
  config.on_skip_link = nullptr;
  run();
  EXPECT_EQ(skipped_events, (std::vector<Event>{node_added(0, 0, 1), chain_end(0, 2, 0)}));
  const std::vector<Event> expected = {
      node_added(0, 0, 1), {EV_CLASS_WARNING, EV_COH_NO_ANSWER, {1, 1}}, chain_end(0, 2, 0)};
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(field(0, 0, 0x60, 6, 4), 1u) << "two nodes";
  EXPECT_EQ(scenario::differences(skipped, scenario::register_state(board)), "\n  P0 F0 0xa4: 0x110000, then 0x110010");
  expect_checks_clean();
}

}  // namespace

namespace {

// One processor whose link 0 is split: the southbridge chain of one device on
// sublink 0 (L0) and a second chain on sublink 1 (L4), 8 bits each. The L4
// chain gets no port pair, so L4 stays at its reset code 0 (200 MHz); L0 is
// then held to the highest code its ends share that may run beside code 0
// (5, 800 MHz: the pairs allowed below 6 are 2 with 0 and 5 with 0 or 2),
// rather than 6 (1000 MHz), which the pair does not allow. Two ways there:
// the L4 chain's first device has no slave/primary block, or the chain is
// refused with EV_NC_CFG_MAPS_FULL after chains on L1 to L3 took the maps.
struct UnpairedSublink {
  const char* name;
  bool maps_full;
};

void PrintTo(const UnpairedSublink& c, std::ostream* out) { *out << c.name; }

class UnpairedSublinkChain : public Faults, public testing::WithParamInterface<UnpairedSublink> {};

TEST_P(UnpairedSublinkChain, HoldsTheOtherSublinkToARateThePairAllows) {
  sim::ProcessorSpec boot;
  boot.southbridge_link = 0;
  board.add_processor(boot);
  eight_bit_link(0, 0);
  eight_bit_link(0, 4);
  board.add_chain(0, 0).add_device();
  sim::IoDeviceSpec blockless;
  blockless.slave_block = false;
  if (GetParam().maps_full) {
    for (uint8_t link : {1, 2, 3}) board.add_chain(0, link).add_device();
    board.add_chain(0, 4).add_device();
  } else {
    board.add_chain(0, 4).add_device(blockless);
  }
  run();

  bool refused = false;
  for (const Event& e : events()) refused |= e.code == EV_NC_CFG_MAPS_FULL;
  EXPECT_EQ(refused, GetParam().maps_full);
  EXPECT_EQ(frequency(0, 4), 0u) << "L4 at its reset frequency";
  EXPECT_EQ(frequency(0, 0), 5u);
  EXPECT_EQ(device(0, 0, 0).frequency_code(0), 5u);
  expect_checks_clean();
}

INSTANTIATE_TEST_SUITE_P(Faults, UnpairedSublinkChain,
                         testing::Values(UnpairedSublink{"FirstDeviceWithoutSlaveBlock", false},
                                         UnpairedSublink{"ChainRefusedForWantOfAMapEntry", true}),
                         [](const testing::TestParamInfo<UnpairedSublink>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace

namespace {

// A triangle P0-P1 (links 0), P0 L1 - P2 L0, P1 L1 - P2 L1, the southbridge
// chain on P0 L2; P1 is node 1 and explores its L1 before P2 (node 2)
// explores its own. One end of P1 L1 - P2 L1 shows End Of Chain or
// Transmitter Off. A transmitter that is off sends nothing, and End Of Chain
// takes the link out of use: the link carries nothing, whichever end looks
// first. The stopped end is left alone without an event; from the other end
// the probe gets no answer (EV_COH_NO_ANSWER) and that end is left alone as
// well. The fabric is the chain 1-0-2, and the link keeps at both ends the
// control and frequency registers it had at reset, stop bit included.
struct StoppedEnd {
  const char* name;
  int position;  // P1 or P2, at its link 1
  bool end_of_chain;
  Event no_answer;  // from the other end
};

void PrintTo(const StoppedEnd& c, std::ostream* out) { *out << c.name; }

class StoppedCoherentLink : public Faults, public testing::WithParamInterface<StoppedEnd> {};

TEST_P(StoppedCoherentLink, CarriesNothingWhicheverEndExploresFirst) {
  const StoppedEnd& c = GetParam();
  add_processors(3);
  describe_link(c.position, 1, [&](sim::ProcessorLinkSpec& l) {
    l.end_of_chain = c.end_of_chain;
    l.transmitter_off = !c.end_of_chain;
  });
  board.join(0, 0, 1, 0);
  board.join(0, 1, 2, 0);
  board.join(1, 1, 2, 1);
  board.add_chain(0, 2).add_device();
  const scenario::RegisterState before = scenario::register_state(board);
  run();

  const std::vector<Event> expected = {node_added(0, 0, 1), node_added(0, 1, 2), c.no_answer, chain_end(0, 2, 0)};
  EXPECT_EQ(events(), expected);
  const scenario::RegisterState after = scenario::register_state(board);
  for (int p : {1, 2}) {
    SCOPED_TRACE(p);
    for (uint16_t reg : {0xA4, 0xA8}) {  // L1 link control, L1 link frequency
      EXPECT_EQ(after.at({"P" + std::to_string(p), 0, reg}), before.at({"P" + std::to_string(p), 0, reg}));
    }
    EXPECT_EQ(field(p, 0, 0x60, 6, 4), 2u) << "three nodes";
  }
  EXPECT_EQ(field(c.position, 0, 0xA4, 7, 6), c.end_of_chain ? 1u : 2u);
  expect_checks_clean();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StoppedCoherentLink,
    testing::Values(
        StoppedEnd{"EndOfChainAtTheEndThatExploresFirst", 1, true, {EV_CLASS_WARNING, EV_COH_NO_ANSWER, {2, 1}}},
        StoppedEnd{"EndOfChainAtTheFarEnd", 2, true, {EV_CLASS_WARNING, EV_COH_NO_ANSWER, {1, 1}}},
        StoppedEnd{"TransmitterOffAtTheEndThatExploresFirst", 1, false, {EV_CLASS_WARNING, EV_COH_NO_ANSWER, {2, 1}}},
        StoppedEnd{"TransmitterOffAtTheFarEnd", 2, false, {EV_CLASS_WARNING, EV_COH_NO_ANSWER, {1, 1}}}),
    [](const testing::TestParamInfo<StoppedEnd>& row) { return std::string(row.param.name); });

}  // namespace

namespace {

sim::Board* g_failing_board = nullptr;

// Called as links are selected, after discovery's failure check: P0's L0
// raises its Link Failure now, as a link may fail at any time.
FABRIC_STANDARD_CALL void fail_p0_l0_now(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*, uint16_t*) {
  g_failing_board->processor(0).f(0).poke_field(0x84, 4, 4, 1);
}

// The width write of link programming is a read-modify-write of the link
// control register: it carries 0 in bit 4, so the failure stays for the host
// to see (and the model, which flags a set bit 4 cleared that way, is quiet).
TEST_F(Faults, FailureRaisedAfterTheCheckSurvivesLinkProgramming) {
  add_processors(2);
  board.join(0, 0, 1, 0);
  board.add_chain(0, 2).add_device();
  g_failing_board = &board;
  config.on_cpu_link_limits = fail_p0_l0_now;
  run();
  EXPECT_EQ(field(0, 0, 0x84, 4, 4), 1u);
  EXPECT_EQ(widths(0, 0), 0x11u);
  EXPECT_EQ(frequency(0, 0), 14u);  // 2600 MHz: 0xFFF5 (default) & 0x7FFF & 0x7FFF (R 26)
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

}  // namespace

namespace {

// Node 0's southbridge link is never checked: a Link Failure stuck there is
// neither reported nor cleared, and the chain behind it is walked, numbered
// and programmed as on a sound link.
TEST_F(Faults, StuckFailureOnTheSouthbridgeLinkDoesNotStopItsChain) {
  add_processors(1);
  failing(0, 2, sim::LinkFailure::kSticks);
  board.add_chain(0, 2).add_device();
  run();
  EXPECT_EQ(events(), (std::vector<Event>{chain_end(0, 2, 0)}));
  EXPECT_EQ(field(0, 0, 0xC4, 4, 4), 1u);
  EXPECT_EQ(device(0, 2, 0).base_unit_id(), 1);
  EXPECT_EQ(frequency(0, 2), 6u);
  expect_checks_clean();
}

}  // namespace
