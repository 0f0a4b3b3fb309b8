// What real machines show that a board built for the model did not: links
// with nothing at their far end as real parts read them at reset, a link
// with no capability block at all, and devices whose capability list holds
// HyperTransport blocks of other types before the slave/primary block. The
// module runs over each as its rules say.
#include <map>

#include "scenarios/scenario.h"

namespace {

using scenario::chain_end;
using scenario::Event;
using scenario::events;
using scenario::node_added;

constexpr uint32_t kNode0Function0 = 0x18u << 15;  // bus 0, device 0x18, function 0

class RealMachineLinks : public scenario::Scenario {
 protected:
  RealMachineLinks() { board.set_logging(true); }

  // How often the run read and wrote each register of node 0's function 0 from first to last.
  std::map<uint16_t, std::pair<int, int>> node0_accesses(uint16_t first, uint16_t last) const {
    std::map<uint16_t, std::pair<int, int>> counts;
    for (const sim::Access& a : board.cfg_accesses()) {
      if ((a.where & ~0xFFFu) != kNode0Function0) continue;
      const auto reg = static_cast<uint16_t>(a.where & 0xFFF);
      if (reg < first || reg > last) continue;
      (a.kind == sim::AccessKind::CfgRead ? counts[reg].first : counts[reg].second) += 1;
    }
    return counts;
  }
};

// Two family 10h processors joined P0 L0 - P1 L0; the southbridge chain of
// one device on P0 L2; P0 L1 not connected, P0 L3 without a capability block.
//
// The link failure check (discovery, then the non-coherent phase, once each
// for every link of node 0) reads link control three times, writes it back
// and reads it twice more:
// | link | register            | accesses          | why                                                   |
// | L1   | F0 0xA4             | 10 reads, 2 writes | Link Failure reads 1 before and after the write-back: |
// |      |                     |                   | left alone at once, without an event                  |
// | L1   | F0 0xA4 after       | 0x77110010        | widths 7 (not connected), bit 4 still set             |
// | L1   | F0 0xB8 (type)      | never read        | the failure test comes first and ends the link's turn |
// | L3   | F0 0xE4             | 10 reads, 2 writes | reads 0: no failure, no End Of Chain                  |
// | L3   | F0 0xF8 (type)      | 2 reads, 0        | neither coherent nor non-coherent: passed over        |
// Events: only P1's number and the chain's end.
TEST_F(RealMachineLinks, PassesOverLinksNotConnectedAndLinksWithoutABlock) {
  sim::ProcessorSpec p0;
  p0.southbridge_link = 2;
  p0.links[1].not_connected = true;
  p0.links[3].capability_block = false;
  board.add_processor(p0);
  board.add_processor();
  board.join(0, 0, 1, 0);
  board.add_chain(0, 2).add_device();
  run();

  EXPECT_EQ(events(), (std::vector<Event>{node_added(0, 0, 1), chain_end(0, 2, 0)}));
  const auto l1 = node0_accesses(0xA0, 0xBC);
  EXPECT_EQ(l1, (std::map<uint16_t, std::pair<int, int>>{{0xA4, {10, 2}}}));
  EXPECT_EQ(reg(0, 0, 0xA4), 0x77110010u);
  const auto l3 = node0_accesses(0xE0, 0xFC);
  EXPECT_EQ(l3, (std::map<uint16_t, std::pair<int, int>>{{0xE4, {10, 2}}, {0xF8, {2, 0}}}));
  EXPECT_EQ(reg(0, 0, 0xE4), 0u);
  EXPECT_EQ(field(0, 0, 0x60, 6, 4), 1u);  // two nodes
  EXPECT_TRUE(board.faults().empty());
  expect_checks_clean();
}

// A family 0Fh processor's link not connected on the far side of a coherent
// link: P0 L0 - P1 L1, P1 L0 not connected (as the four-socket machine's
// processors show their spare links). Exploring node 1 reads its Link
// Failure set and sticking and leaves the link without an event or a probe.
TEST_F(RealMachineLinks, NotConnectedLinkOfAFarProcessor) {
  sim::ProcessorSpec params;
  params.family = sim::Family::k0Fh;
  params.capacity_field = 2;  // eight nodes
  params.southbridge_link = 2;
  board.add_processor(params);
  params.southbridge_link = 0;
  params.links[0].not_connected = true;
  board.add_processor(params);
  board.join(0, 0, 1, 1);
  board.add_chain(0, 2).add_device();
  run();

  EXPECT_EQ(events(), (std::vector<Event>{node_added(0, 0, 1), chain_end(0, 2, 0)}));
  EXPECT_EQ(field(1, 0, 0x84, 4, 4), 1u);
  EXPECT_EQ(field(1, 0, 0x84, 30, 24), 0x77u);
  EXPECT_EQ(field(1, 0, 0x60, 2, 0), 1u);
  EXPECT_TRUE(board.faults().empty());
  expect_checks_clean();
}

// A tunnel whose list holds a leading block, an Interrupt Discovery and an
// MSI Mapping block before its slave/primary block, with Retry Mode and Gen3
// after it; then a cave with a UnitID Clumping block first. The chain walk
// steps over the blocks whose type bits 31:29 are not 000b, whatever their
// capability ID, and link programming finds Retry Mode and Gen3 behind them.
//
// | device | blocks (offset)                                  | Base UnitID (slave 20:16) |
// | D0     | 0x40 leading, 0x50 int. disc., 0x60 MSI, 0x70 slave | 1 (unit count 2)        |
// | D1     | 0x40 UnitID Clumping, 0x50 slave                  | 3                         |
// Both links of the tunnel can run 2600 MHz as the processor's L2 can: with
// the Retry Mode and Gen3 blocks found, no event says one is missing, and the
// host link runs at 2600 MHz (code 14).
TEST_F(RealMachineLinks, ChainWalkFindsTheSlaveBlockPastOtherHyperTransportBlocks) {
  sim::ProcessorSpec p0;
  p0.southbridge_link = 2;
  p0.links[2].freq_cap = 0x7FF5;  // up to 2600 MHz
  board.add_processor(p0);
  sim::IoDeviceSpec tunnel;
  tunnel.id = 0x0400FAB5;
  tunnel.unit_count = 2;
  tunnel.leading_block = true;
  tunnel.leading_ht_blocks = {0x10, 0x15};
  tunnel.retry_mode = true;
  tunnel.gen3 = true;
  tunnel.links[0].freq_cap = 0x7FF5;
  sim::IoDeviceSpec cave;
  cave.id = 0x0200FAB5;
  cave.leading_ht_blocks = {0x12};
  sim::IoChain& chain = board.add_chain(0, 2);
  chain.add_device(tunnel);
  chain.add_device(cave);
  run();

  EXPECT_EQ(events(), (std::vector<Event>{chain_end(0, 2, 1)}));
  const sim::IoDevice& d0 = device(0, 2, 0);
  const sim::IoDevice& d1 = device(0, 2, 1);
  EXPECT_EQ(sim::get_field(d0.f0().peek(0x70), 20, 16), 1u);
  EXPECT_EQ(sim::get_field(d1.f0().peek(0x50), 20, 16), 3u);
  // The blocks before them are as they were: their headers are read-only.
  EXPECT_EQ(d0.f0().peek(0x50), 0x80006008u);
  EXPECT_EQ(d0.f0().peek(0x60), 0xA8007008u);
  EXPECT_EQ(d1.f0().peek(0x40), 0x90005008u);
  EXPECT_EQ(frequency(0, 2), 14u);
  EXPECT_TRUE(d0.retry_enabled(0));
  EXPECT_TRUE(d0.gen3_fast_enabled(0));
  EXPECT_TRUE(board.faults().empty());
  expect_checks_clean();
}

}  // namespace
