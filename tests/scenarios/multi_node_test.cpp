// Fabrics of four and eight processors in catalogue shapes, wired with
// mixed link numbers, widths and frequency caps, with chains on several
// nodes. Routes are judged by the routing check; the tests add the node
// numbering, the totals, the chains' buses and a few settings worked out by
// hand.
#include "scenarios/scenario.h"

namespace {

using scenario::chain_end;
using scenario::Event;
using scenario::events;
using scenario::node_added;

class MultiNode : public scenario::Scenario {
 protected:
  void add_processors(int count, const sim::ProcessorSpec& params = {}) {
    for (int i = 0; i < count; ++i) board.add_processor(params);
  }
  void add_chain(int position, uint8_t link, int devices = 1) {
    sim::IoChain& chain = board.add_chain(position, link);
    for (int i = 0; i < devices; ++i) chain.add_device();
  }
  // Node IDs by physical position.
  void expect_node_ids(const std::vector<uint8_t>& ids) {
    for (size_t p = 0; p < ids.size(); ++p) EXPECT_EQ(board.processor(int(p)).node_id(), ids[p]) << "position " << p;
  }
  // The same totals and map entries on every node.
  void expect_totals_and_maps(uint32_t nodes, uint32_t cores, const std::vector<uint32_t>& maps) {
    for (int p = 0; p < board.processor_count(); ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(field(p, 0, 0x60, 6, 4), nodes - 1);
      EXPECT_EQ(field(p, 0, 0x60, 20, 16), (cores - 1) & 0x1F);
      EXPECT_EQ(field(p, 0, 0x68, 15, 15), 1u);
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(reg(p, 1, uint16_t(0xE0 + 4 * i)), i < maps.size() ? maps[i] : 0u);
    }
  }
};

// Square P0-P2-P3-P1-P0; P0 and P2 joined on both 8-bit sublinks of link 0,
// P2 link 1 transmits 8 bits, P3 link 1 runs up to 800 MHz (0x0035).
// Numbering: P0 link 0 reaches P2 first (node 1), link 1 P1 (node 2), P2 link 1 P3 (node 3).
//
// | register / link                 | value      | why                                                 |
// | F0 0x60 6:4, 20:16 (every node) | 3, 11      | four nodes; 2 + 4 + 2 + 4 cores                     |
// | F1 0xE0, 0xE4, 0xE8             | 0x1F000203 | southbridge P0 link 2, buses 0x00-0x1F              |
// |                                 | 0x3F200323 | node 2 (P1) link 3, 0x20-0x3F                       |
// |                                 | 0x5F400233 | node 3 (P3) link 2, 0x40-0x5F                       |
// | P0 F0 0x40, 0x44, 0x4C, 0x50    | 0x001C0201 | graph 7, identity: broadcasts to links 0 and 1      |
// |                                 | 0x00040402 | node 1 over link 0 (the first of the two sublinks)  |
// |                                 | 0x00040804 | node 3 via node 2, link 1; entry 4 back to self     |
// | P0 L0 / P2 L0                   | 0x11, 6    | ganged: 16 bits; regang bit F0 0x170 0 set          |
// | P2 L1 / P3 L0                   | 0x01/0x10  | 8 bits P2 to P3, 16 back                            |
// | P1 L1 / P3 L1                   | 5          | 0x0035: 800 MHz, so links are mixed: all held to    |
// | every other coherent link       | 6          | codes 0-6, 0x7FF5 & 0x7F = 0x75: 1000 MHz, not fast |
// | F3 0x148 of P0 and P2           | 0x0000C0AA | reganged link 0: AA in 7:0, 3 in 15:14, 0 in 23:16  |
TEST_F(MultiNode, SquareWithGangedSublinksAndASlowLink) {
  sim::ProcessorSpec boot;
  boot.southbridge_link = 2;
  board.add_processor(boot);
  board.add_processor();
  sim::ProcessorSpec four_cores;
  four_cores.cores = 4;
  add_processors(2, four_cores);
  for (uint8_t l : {0, 4}) {
    eight_bit_link(0, l);
    eight_bit_link(2, l);
    board.join(0, l, 2, l);
  }
  board.join(0, 1, 1, 0);
  describe_link(2, 1, [](sim::ProcessorLinkSpec& l) { l.max_width_out_code = 0; });
  board.join(2, 1, 3, 0);
  describe_link(3, 1, [](sim::ProcessorLinkSpec& l) { l.freq_cap = 0x0035; });
  board.join(1, 1, 3, 1);
  add_chain(0, 2);
  add_chain(1, 3);
  add_chain(3, 2, 2);
  run();

  const std::vector<Event> expected = {node_added(0, 0, 1), node_added(0, 1, 2), node_added(1, 1, 3),
                                       chain_end(0, 2, 0),  chain_end(2, 3, 0),  chain_end(3, 2, 1)};
  EXPECT_EQ(events(), expected);
  expect_node_ids({0, 2, 1, 3});
  expect_totals_and_maps(4, 12, {0x1F000203, 0x3F200323, 0x5F400233});
  EXPECT_EQ(reg(0, 0, 0x40), 0x001C0201u);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00040402u);
  EXPECT_EQ(reg(0, 0, 0x4C), 0x00040804u);
  EXPECT_EQ(reg(0, 0, 0x50), 0x00040201u);
  for (int p : {0, 2}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(widths(p, 0), 0x11u);
    EXPECT_EQ(frequency(p, 0), 6u);
    EXPECT_EQ(field(p, 0, 0x170, 0, 0), 1u);
    EXPECT_EQ(reg(p, 3, 0x148), 0x0000C0AAu);
  }
  EXPECT_EQ(widths(2, 1), 0x01u);
  EXPECT_EQ(widths(3, 0), 0x10u);
  EXPECT_EQ(frequency(1, 1), 5u);
  EXPECT_EQ(frequency(3, 1), 5u);
  EXPECT_EQ(frequency(0, 1), 6u);
  EXPECT_EQ(frequency(2, 1), 6u);
  EXPECT_EQ(field(0, 0, 0x130, 0, 0), 0u);
  EXPECT_EQ(reg(1, 3, 0x148), 0u);
  EXPECT_EQ(device(3, 2, 1).base_unit_id(), 2);
  expect_checks_clean();
}

// Star around P2, reached from leaf P0 over its link 3; P1's link to the
// centre is 8 bits each way, P3's transmits 8 bits and runs up to 1600 MHz
// (0x03F5). A chain on every node takes all four map entries.
// Numbering: P2 node 1, then from P2 link 0 P1 (node 2) and link 1 P3 (node 3).
// Graph 5 (centre graph node 2), perm (0, 2, 1, 3).
//
// | register / link          | value      | why                                                  |
// | F0 0x60 6:4, 20:16       | 3, 7       | four nodes, 8 cores                                  |
// | F1 0xE0 to 0xEC          | 0x1F000003 | southbridge P0 link 0; node 1 (P2) link 3; node 2    |
// |                          | 0x3F200313 | (P1) link 0; node 3 (P3) link 2: buses by 0x20       |
// |                          | 0x5F400023 |                                                      |
// |                          | 0x7F600233 |                                                      |
// | P0 F0 0x40               | 0x00440201 | cell (0, 0) mask 0x04: broadcasts to the centre, L3  |
// | P0 F0 0x48               | 0x00042010 | cell (0, 1): node 2 via the centre, link 3           |
// | P2 F0 0x44               | 0x003C0201 | cell (2, 2) mask 0x0B: on to links 2, 0 and 1        |
// | P2 L0 / P1 L1            | 0x00, 14   | 8 bits each way; 0xFFF5 both ends, bit 15 dropped:   |
// |                          |            | 2600 MHz                                             |
// | P2 L1 / P3 L0            | 0x10/0x01  | 16 bits to P3, 8 back; 0xFFF5 & 0x03F5: code 9       |
// | fast enables, coherent   | 1          | every coherent link runs above 1000 MHz: not mixed   |
TEST_F(MultiNode, StarWithTheBootProcessorAtALeaf) {
  add_processors(4);
  board.join(0, 3, 2, 2);
  eight_bit_link(1, 1);
  board.join(2, 0, 1, 1);
  describe_link(3, 0, [](sim::ProcessorLinkSpec& l) {
    l.max_width_out_code = 0;
    l.freq_cap = 0x03F5;
  });
  board.join(2, 1, 3, 0);
  add_chain(0, 0);
  add_chain(2, 3);
  add_chain(1, 0);
  add_chain(3, 2);
  run();

  const std::vector<Event> expected = {node_added(0, 3, 1), node_added(1, 0, 2), node_added(1, 1, 3),
                                       chain_end(0, 0, 0),  chain_end(1, 3, 0),  chain_end(2, 0, 0),
                                       chain_end(3, 2, 0)};
  EXPECT_EQ(events(), expected);
  expect_node_ids({0, 2, 1, 3});
  expect_totals_and_maps(4, 8, {0x1F000003, 0x3F200313, 0x5F400023, 0x7F600233});
  EXPECT_EQ(reg(0, 0, 0x40), 0x00440201u);
  EXPECT_EQ(reg(0, 0, 0x48), 0x00042010u);
  EXPECT_EQ(reg(2, 0, 0x44), 0x003C0201u);
  EXPECT_EQ(widths(2, 0), 0x00u);
  EXPECT_EQ(widths(1, 1), 0x00u);
  EXPECT_EQ(frequency(1, 1), 14u);
  EXPECT_EQ(widths(2, 1), 0x10u);
  EXPECT_EQ(widths(3, 0), 0x01u);
  EXPECT_EQ(frequency(2, 1), 9u);
  EXPECT_EQ(frequency(3, 0), 9u);
  EXPECT_EQ(field(3, 0, 0x130, 0, 0), 1u);
  EXPECT_EQ(field(3, 0, 0x170, 3, 3), 1u);
  EXPECT_EQ(field(0, 0, 0x13C, 0, 0), 1u);
  expect_checks_clean();
}

// The ladder of graph 15 with rungs A-B, C-D, E-F, G-H and rails A-C-E-G,
// B-D-F-H, at positions A 0, D 1, F 2, C 3, G 4, B 5, H 6, E 7. Rung G-H runs
// on both 8-bit sublinks of link 1; E's end of E-F is 8 bits; D's end of D-F
// runs up to 1400 MHz (0x01F5). Chains on A (southbridge, link 3), D, G, H.
// Numbering: A 0; from A link 0 C (1), link 1 B (2); from C link 1 D (3),
// link 2 E (4); from D link 2 F (5); from E link 2 G (6); from F link 2 H (7).
// Graph 14 has the same link counts but its end rungs meet opposite corners
// of the middle square: only graph 15 fits, perm (0, 2, 1, 3, 4, 5, 6, 7).
//
// | register / link          | value      | why                                                  |
// | F0 0x60 6:4, 20:16       | 7, 15      | eight nodes, 16 cores                                |
// | F1 0xE0 to 0xEC          | 0x1F000303 | A link 3; node 3 (D) link 3; node 6 (G) link 2;      |
// |                          | 0x3F200333 | node 7 (H) link 2                                    |
// |                          | 0x5F400263 |                                                      |
// |                          | 0x7F600273 |                                                      |
// | A F0 0x40, 0x48, 0x4C    | 0x001C0201 | cell (0, 0) mask 0x06: to B (link 1) and C (link 0)  |
// |                          | 0x00040804 | B over link 1                                        |
// |                          | 0x00040402 | D via C, link 0                                      |
// | G L1 / H L1              | 0x11, 14   | ganged 16 bits; regang bit F0 0x174 0; F3 0x14C      |
// | E L1 / F L1              | 0x00       | 8 bits each way                                      |
// | D L2 / F L0              | 8          | 0xFFF5 & 0x01F5                                      |
TEST_F(MultiNode, EightNodeLadder) {
  sim::ProcessorSpec boot;
  boot.southbridge_link = 3;
  board.add_processor(boot);
  add_processors(7);
  const int A = 0, D = 1, F = 2, C = 3, G = 4, B = 5, H = 6, E = 7;
  board.join(A, 0, C, 0);
  board.join(A, 1, B, 0);
  board.join(C, 1, D, 0);
  board.join(C, 2, E, 0);
  board.join(B, 2, D, 1);
  describe_link(D, 2, [](sim::ProcessorLinkSpec& l) { l.freq_cap = 0x01F5; });
  board.join(D, 2, F, 0);
  eight_bit_link(E, 1);
  board.join(E, 1, F, 1);
  board.join(E, 2, G, 0);
  board.join(F, 2, H, 0);
  for (uint8_t l : {1, 5}) {
    eight_bit_link(G, l);
    eight_bit_link(H, l);
    board.join(G, l, H, l);
  }
  add_chain(A, 3);
  add_chain(D, 3);
  add_chain(G, 2);
  add_chain(H, 2);
  run();

  const std::vector<Event> expected = {node_added(0, 0, 1), node_added(0, 1, 2), node_added(1, 1, 3),
                                       node_added(1, 2, 4), node_added(3, 2, 5), node_added(4, 2, 6),
                                       node_added(5, 2, 7), chain_end(0, 3, 0),  chain_end(3, 3, 0),
                                       chain_end(6, 2, 0),  chain_end(7, 2, 0)};
  EXPECT_EQ(events(), expected);
  expect_node_ids({0, 3, 5, 1, 6, 2, 7, 4});
  expect_totals_and_maps(8, 16, {0x1F000303, 0x3F200333, 0x5F400263, 0x7F600273});
  EXPECT_EQ(reg(A, 0, 0x40), 0x001C0201u);
  EXPECT_EQ(reg(A, 0, 0x48), 0x00040804u);
  EXPECT_EQ(reg(A, 0, 0x4C), 0x00040402u);
  for (int p : {G, H}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(widths(p, 1), 0x11u);
    EXPECT_EQ(frequency(p, 1), 14u);
    EXPECT_EQ(field(p, 0, 0x174, 0, 0), 1u);
    EXPECT_EQ(reg(p, 3, 0x14C), 0x0000C0AAu);
  }
  EXPECT_EQ(widths(E, 1), 0x00u);
  EXPECT_EQ(widths(F, 1), 0x00u);
  EXPECT_EQ(frequency(D, 2), 8u);
  EXPECT_EQ(frequency(F, 0), 8u);
  expect_checks_clean();
}

// Graph 14 at positions 0 to 7, of model 9 processors with eight cores each.
// P2 reaches P4 and P5 over the two sublinks of its link 1 (links 1 and 5,
// 8 bits each), P5's end running up to 1600 MHz (0x03F5).
// Numbering: P0 0; P2 1, P1 2 (from P0 links 0, 1); P4 3, P5 4 (from P2
// links 1, 5); P3 5 (from P1); P6 6 (from P4); P7 7 (from P5).
// perm (0, 2, 1, 4, 5, 3, 6, 7): node 5 (P3) plays graph node 3.
//
// | register / link            | value      | why                                                  |
// | F0 0x60 6:4, 20:16         | 7, 31      | eight nodes, 64 cores: total - 1 = 63, low 5 bits    |
// | F0 0x160 18:16             | 1          | and 63 >> 5 in the second register (record 0x8F01)   |
// | F1 0xE0, 0xE4, 0xE8        | 0x1F000203 | P0 link 2; node 6 (P6) link 2; node 7 (P7) link 2    |
// |                            | 0x3F200263 |                                                      |
// |                            | 0x5F400273 |                                                      |
// | P0 F0 0x54 (node 5)        | 0x00040802 | cell (0, 3) 0x12: requests via graph node 2 (node 1, |
// |                            |            | link 0), responses via graph node 1 (node 2, link 1) |
// | P2 L1 / P2 L5              | 9, 9       | 14 with 9 is no sublink pair: 14, 13 (only with 2,   |
// |                            |            | 4, 7), 12, 11 (only with 6), then 10 are dropped     |
// |                            |            | from link 1's mask                                   |
// | P4 L0, P5 L0               | 9, 0x00    | the far ends follow; 8 bits each way                 |
// | P0 L0                      | 14         | 0xFFF5 both ends, bit 15 dropped                     |
TEST_F(MultiNode, EightNodeCrossLinkedWithUngangedSublinks) {
  sim::ProcessorSpec params;
  params.model = 9;
  params.cores = 8;
  params.southbridge_link = 2;
  add_processors(8, params);
  board.join(0, 0, 2, 0);
  board.join(0, 1, 1, 0);
  board.join(1, 1, 3, 0);
  eight_bit_link(2, 1);
  eight_bit_link(2, 5);
  board.join(2, 1, 4, 0);
  describe_link(5, 0, [](sim::ProcessorLinkSpec& l) { l.freq_cap = 0x03F5; });
  board.join(2, 5, 5, 0);
  board.join(3, 1, 4, 1);
  board.join(3, 2, 5, 1);
  board.join(4, 2, 6, 0);
  board.join(5, 2, 7, 0);
  board.join(6, 1, 7, 1);
  add_chain(0, 2);
  add_chain(6, 2);
  add_chain(7, 2);
  run();

  const std::vector<Event> expected = {
      node_added(0, 0, 1), node_added(0, 1, 2), node_added(1, 1, 3), node_added(1, 5, 4), node_added(2, 1, 5),
      node_added(3, 2, 6), node_added(4, 2, 7), chain_end(0, 2, 0),  chain_end(6, 2, 0),  chain_end(7, 2, 0)};
  EXPECT_EQ(events(), expected);
  expect_node_ids({0, 2, 1, 5, 3, 4, 6, 7});
  expect_totals_and_maps(8, 64, {0x1F000203, 0x3F200263, 0x5F400273});
  EXPECT_EQ(field(0, 0, 0x160, 18, 16), 1u);
  EXPECT_EQ(field(7, 0, 0x160, 18, 16), 1u);
  EXPECT_EQ(reg(0, 0, 0x54), 0x00040802u);
  EXPECT_EQ(frequency(2, 1), 9u);
  EXPECT_EQ(frequency(2, 5), 9u);
  EXPECT_EQ(frequency(4, 0), 9u);
  EXPECT_EQ(frequency(5, 0), 9u);
  EXPECT_EQ(widths(2, 5), 0x00u);
  EXPECT_EQ(widths(5, 0), 0x00u);
  EXPECT_EQ(field(2, 0, 0x144, 0, 0), 1u);  // link 5 above 1000 MHz: fast
  EXPECT_EQ(frequency(0, 0), 14u);
  expect_checks_clean();
}

// Four family 0Fh processors (capacity field 2: eight nodes) as graph 6: the
// triangle P0-P1-P2 with P3 on P2, whose link to P3 is 8 bits at P3's end.
// Three chains: P0 link 2 (southbridge), P1 link 2, P3 link 1.
// Numbering follows the positions; perm (0, 2, 1, 3): the hub P2 plays graph node 1.
//
// | register                 | value      | why                                                     |
// | F0 0x60 6:4, 20:16       | 3, 7       | four nodes, 8 cores                                     |
// | F1 0xE0, 0xE4, 0xE8      | 0x1F000203 | P0 link 2; node 1 link 2; node 3 link 1                 |
// |                          | 0x3F200213 |                                                         |
// |                          | 0x5F400133 |                                                         |
// | link bus registers       | 0x001F0000 | P0 F0 0xD4, P1 F0 0xD4, P3 F0 0xB4: subordinate in      |
// |                          | 0x003F2000 | 23:16 too, as family 0Fh does                           |
// |                          | 0x005F4000 |                                                         |
// | P0 F0 0x40, 0x4C, 0x50   | 0x00070101 | family 0Fh words: broadcasts to links 0 and 1;          |
// |                          | 0x00010404 | node 3 via the hub, link 1;                             |
// |                          | 0x00010101 | entry 4 back to self                                    |
// | coherent links           | 6          | 0x8075 & 0x7FFF & 0x007F; P2 L2 / P3 L0 8 bits (0x00)   |
// | F3 0xDC                  | 0x00252626 | P0, P1: 0x26 per coherent link, 0x25 for the chain;     |
// |                          | 0x00262626 | P2: three coherent links;                               |
// |                          | 0x00002526 | P3: coherent, chain, unconnected link 2 untouched       |
TEST_F(MultiNode, FourFamily0FhProcessorsWithThreeChains) {
  sim::ProcessorSpec params;
  params.family = sim::Family::k0Fh;
  params.capacity_field = 2;
  params.southbridge_link = 2;
  add_processors(4, params);
  board.join(0, 0, 1, 0);
  board.join(0, 1, 2, 0);
  board.join(1, 1, 2, 1);
  eight_bit_link(3, 0);
  board.join(2, 2, 3, 0);
  add_chain(0, 2);
  add_chain(1, 2);
  add_chain(3, 1);
  run();

  const std::vector<Event> expected = {node_added(0, 0, 1), node_added(0, 1, 2), node_added(2, 2, 3),
                                       chain_end(0, 2, 0),  chain_end(1, 2, 0),  chain_end(3, 1, 0)};
  EXPECT_EQ(events(), expected);
  expect_node_ids({0, 1, 2, 3});
  expect_totals_and_maps(4, 8, {0x1F000203, 0x3F200213, 0x5F400133});
  EXPECT_EQ(reg(0, 0, 0xD4), 0x001F0000u);
  EXPECT_EQ(reg(1, 0, 0xD4), 0x003F2000u);
  EXPECT_EQ(reg(3, 0, 0xB4), 0x005F4000u);
  EXPECT_EQ(reg(0, 0, 0x40), 0x00070101u);
  EXPECT_EQ(reg(0, 0, 0x4C), 0x00010404u);
  EXPECT_EQ(reg(0, 0, 0x50), 0x00010101u);
  EXPECT_EQ(frequency(1, 1), 6u);
  EXPECT_EQ(widths(2, 2), 0x00u);
  EXPECT_EQ(widths(1, 1), 0x11u);
  EXPECT_EQ(reg(0, 3, 0xDC), 0x00252626u);
  EXPECT_EQ(reg(1, 3, 0xDC), 0x00252626u);
  EXPECT_EQ(reg(2, 3, 0xDC), 0x00262626u);
  EXPECT_EQ(reg(3, 3, 0xDC), 0x00002526u);
  expect_checks_clean();
}

// Two family 0Fh processors joined by links 0 - 0 and 1 - 1, the southbridge
// chain on P0 link 2. Matching routes everything over link 0, the first
// pair's; traffic distribution then moves the responses between the two
// nodes to link 1 and sizes the buffers of both links for their roles.
//
// | register                   | value      | why                                                   |
// | P0 F0 0x44, P1 F0 0x40     | 0x00010402 | requests on link 0 (bits 3:1), responses moved to     |
// |                            |            | link 1 (bits 11:9), broadcast route kept              |
// | P0, P1 F0 0x90 (link 0)    | 0x01346136 | request link: low 6, 3, 1, 6; high 4, 3, 1            |
// | P0, P1 F0 0xB0 (link 1)    | 0x06110F01 | response link: low 1, 0, 15, 0; high 1, 1, 6          |
// | P0 F0 0xD0 (link 2)        | 0x00000256 | the third link leads to a chain: low 6, 5, 2, 0 only  |
// | P1 F0 0xD0                 | 0          | P1's third link is not connected                      |
// | F3 0xDC                    | 0x00252626 | P0: two coherent links and the chain; P1: 0x00002626  |
TEST_F(MultiNode, TwoFamily0FhProcessorsSplitRequestsAndResponses) {
  sim::ProcessorSpec params;
  params.family = sim::Family::k0Fh;
  params.capacity_field = 2;
  params.southbridge_link = 2;
  add_processors(2, params);
  board.join(0, 0, 1, 0);
  board.join(0, 1, 1, 1);
  add_chain(0, 2);
  run();

  const std::vector<Event> expected = {node_added(0, 0, 1), chain_end(0, 2, 0)};
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00010402u);
  EXPECT_EQ(reg(1, 0, 0x40), 0x00010402u);
  for (int p : {0, 1}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(reg(p, 0, 0x90), 0x01346136u);
    EXPECT_EQ(reg(p, 0, 0xB0), 0x06110F01u);
  }
  EXPECT_EQ(reg(0, 0, 0xD0), 0x00000256u);
  EXPECT_EQ(reg(1, 0, 0xD0), 0u);
  EXPECT_EQ(reg(0, 3, 0xDC), 0x00252626u);
  EXPECT_EQ(reg(1, 3, 0xDC), 0x00002626u);
  expect_checks_clean();
}

}  // namespace
