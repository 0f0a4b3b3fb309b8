// The two-processor road: two family 10h processors joined by two coherent
// links, a southbridge chain of one device behind node 0, and only on_event.
#include "scenarios/scenario.h"

namespace {

using scenario::Event;
using scenario::events;

class TwoNodeRoad : public scenario::Scenario {
 protected:
  // Physical layout: processor 0 is the boot processor; its southbridge is on link 2.
  void build(uint8_t link_a0, uint8_t link_b0, uint8_t link_a1, uint8_t link_b1) {
    sim::ProcessorSpec params;  // family 10h model 2: record 0x0F01, two cores
    params.southbridge_link = 2;
    board.add_processor(params);
    board.add_processor(params);
    board.join(0, link_a0, 1, link_b0);
    board.join(0, link_a1, 1, link_b1);
    board.add_chain(0, 2).add_device();
  }
};

// Both sublinks of one link: processor 0 link 0 / 4 to processor 1 link 1 / 5.
//
// | register                  | node 0     | node 1     | why                                          |
// | F0 0x40 (route to 0)      | 0x000C0201 | 0x00040804 | self / link 1; broadcast self + link 0 on 0  |
// | F0 0x44 (route to 1)      | 0x00040402 | 0x00140201 | link 0 / self; broadcast self + link 1 on 1  |
// | F0 0x48 (route to 2)      | 0x00040201 | 0x00040201 | reset to self after the match (N = 2 < 8)    |
// | F0 0x60 6:4, 20:16        | 1, 3       | 1, 3       | two nodes, four cores                        |
// | F1 0xE0                   | 0x1F000203 | 0x1F000203 | buses 0x00-0x1F, node 0 link 2, enabled      |
// | F0 0x170 / 0x174 bit 0    | 1          | 1          | the merged link is ganged                    |
// | link 0 / 1 control 30:24  | 0x11       | 0x11       | 16 bits each way                             |
// | link 0 / 1 frequency 11:8 | 14         | 14         | highest of 0xFFF5 (default) & 0x7FFF (R 26)  |
// | F3 0x148 / 0x14C          | AA, 3, 00  | AA, 3, 00  | reganged port: 7:0, 15:14, 23:16             |
TEST_F(TwoNodeRoad, SublinksAreGangedAndNoTrafficIsDistributed) {
  build(0, 1, 4, 5);
  const uint32_t distribution_before = reg(0, 0, 0x164);
  run();

  const std::vector<Event> expected = {
      {EV_CLASS_INFO, EV_COH_NODE_ADDED, {0, 0, 1}},
      {EV_CLASS_INFO, EV_NC_CHAIN_END, {0, 2, 0}},
  };
  EXPECT_EQ(events(), expected);

  EXPECT_EQ(reg(0, 0, 0x40), 0x000C0201u);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00040402u);
  EXPECT_EQ(reg(0, 0, 0x48), 0x00040201u);
  EXPECT_EQ(reg(1, 0, 0x40), 0x00040804u);
  EXPECT_EQ(reg(1, 0, 0x44), 0x00140201u);
  EXPECT_EQ(reg(1, 0, 0x48), 0x00040201u);
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(field(p, 0, 0x60, 2, 0), uint32_t(p));
    EXPECT_EQ(field(p, 0, 0x60, 6, 4), 1u);
    EXPECT_EQ(field(p, 0, 0x60, 20, 16), 3u);
    EXPECT_EQ(field(p, 0, 0x68, 15, 15), 1u);
    EXPECT_EQ(reg(p, 1, 0xE0), 0x1F000203u);
    EXPECT_EQ(field(p, 3, 0x148 + 4 * p, 7, 0), 0xAAu);
    EXPECT_EQ(field(p, 3, 0x148 + 4 * p, 15, 14), 3u);
    EXPECT_EQ(field(p, 3, 0x148 + 4 * p, 23, 16), 0u);
  }
  // The ganged link: regang bit, width and frequency on sublink 0 of both ends.
  EXPECT_EQ(field(0, 0, 0x170, 0, 0), 1u);
  EXPECT_EQ(field(1, 0, 0x174, 0, 0), 1u);
  EXPECT_EQ(field(0, 0, 0x84, 30, 24), 0x11u);
  EXPECT_EQ(field(1, 0, 0xA4, 30, 24), 0x11u);
  EXPECT_EQ(field(0, 0, 0x88, 11, 8), 14u);
  EXPECT_EQ(field(1, 0, 0xA8, 11, 8), 14u);
  EXPECT_EQ(field(0, 0, 0x130, 0, 0), 1u);  // above 1000 MHz: fast
  EXPECT_EQ(field(0, 0, 0x170, 3, 3), 1u);

  // The chain: bus 0, unit ID 1, 8 bits at 1000 MHz (the device tops out at code 6).
  const sim::IoDevice& southbridge = board.chains().at(0)->device(0);
  EXPECT_EQ(southbridge.base_unit_id(), 1);
  EXPECT_EQ(field(0, 0, 0xD4, 15, 8), 0u);
  EXPECT_EQ(field(0, 0, 0xC4, 30, 24), 0x00u);
  EXPECT_EQ(field(0, 0, 0xC8, 11, 8), 6u);
  EXPECT_EQ(southbridge.frequency_code(0), 6);
  EXPECT_EQ(field(0, 0, 0x138, 0, 0), 0u);

  // One coherent pair after the merge: no traffic distribution; the IO port's F3 0x150 untouched.
  EXPECT_EQ(reg(0, 0, 0x164), distribution_before);
  expect_checks_clean();
}

// Two separate links: processor 0 links 0 and 1 to processor 1 links 0 and 1.
//
// | register     | node 0 23:16, 15:0 | node 1 23:16, 15:0 | why                                  |
// | F0 0x164     | 0x03, 0x0107       | 0x03, 0x0007       | links 0 and 1 to the other node      |
// Routes use the first recorded pair's link (0) everywhere; no regang bit.
TEST_F(TwoNodeRoad, SeparateLinksShareTheTraffic) {
  build(0, 0, 1, 1);
  run();
  const std::vector<Event> expected = {
      {EV_CLASS_INFO, EV_COH_NODE_ADDED, {0, 0, 1}},
      {EV_CLASS_INFO, EV_NC_CHAIN_END, {0, 2, 0}},
  };
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(reg(0, 0, 0x40), 0x000C0201u);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00040402u);
  EXPECT_EQ(reg(1, 0, 0x40), 0x00040402u);
  EXPECT_EQ(reg(1, 0, 0x44), 0x000C0201u);
  EXPECT_EQ(field(0, 0, 0x164, 23, 16), 0x03u);
  EXPECT_EQ(field(0, 0, 0x164, 15, 0), 0x0107u);
  EXPECT_EQ(field(1, 0, 0x164, 23, 16), 0x03u);
  EXPECT_EQ(field(1, 0, 0x164, 15, 0), 0x0007u);
  EXPECT_EQ(field(0, 0, 0x170, 0, 0), 0u);
  EXPECT_EQ(field(0, 0, 0x174, 0, 0), 0u);
  expect_checks_clean();
}

}  // namespace
