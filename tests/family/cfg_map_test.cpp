// Configuration address maps: the host link's bus numbers and one identical
// map entry on every node.
#include <gtest/gtest.h>

#include "family/family_bench.h"

namespace {

using family_bench::Bench;
using family_bench::family_0fh;
using family_bench::family_10h;
using family_bench::node_addr;

// Map value: subordinate 31:24, secondary 23:16, link 10:8, node 6:4, enables 1:0 = 11b.
// node 2, link 1, buses 0x40 to 0x7F, entry 1 -> 0x7F400123 in F1 0xE4 of every node.
// Link bus numbers (link 1: F0 0xB4): secondary 15:8 on both families,
// subordinate 23:16 on family 0Fh only; bits 7:0 and 31:24 never written.
TEST(CfgMap, EntryOnEveryNodeAndTheHostLinkBuses) {
  struct Case {
    const char* name;
    sim::ProcessorSpec params;
    uint8_t last_node;
    bool subordinate_to_link;
  };
  const Case cases[] = {{"family 10h, 8 nodes", family_10h(2), 7, false},
                        {"family 10h, 3 nodes", family_10h(2), 2, false},
                        {"family 0Fh, 8 nodes", family_0fh(), 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(std::vector<sim::ProcessorSpec>(8, c.params));
    bench.state.last_node = c.last_node;
    bench.node(2).f(0).poke(0xB4, 0xA5C3E15A);
    bench.ops.write_cfg_map(1, 0x40, 0x7F, 2, 1, &bench.state, &bench.ops);
    for (uint8_t n = 0; n < 8; ++n) {
      SCOPED_TRACE(testing::Message() << "node " << int(n));
      EXPECT_EQ(bench.node(n).f(1).peek(0xE4), n <= c.last_node ? 0x7F400123u : 0u);
      EXPECT_EQ(bench.accesses_to(node_addr(n, 1, 0xE4)), n <= c.last_node ? 1u : 0u);  // whole-word write
    }
    EXPECT_EQ(bench.node(2).f(0).peek(0xB4), c.subordinate_to_link ? 0xA57F405Au : 0xA5C3405Au);
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

TEST(CfgMap, ValuesOutOfRangeStayInTheirFields) {
  Bench bench({family_10h(2)});
  // Entry 4 would be F1 0xF0, past the map: nothing is written anywhere.
  bench.ops.write_cfg_map(4, 0x10, 0x1F, 0, 1, &bench.state, &bench.ops);
  EXPECT_EQ(bench.cfg_writes(), 0u);
  // Node 0x0A and link 0xCC: only their field bits (node 2, link 4); bits 15:11 and 7 stay 0.
  bench.ops.write_cfg_map(0, 0x10, 0x1F, 0x0A, 0xCC, &bench.state, &bench.ops);
  EXPECT_EQ(bench.node(0).f(1).peek(0xE0), 0x1F100423u);
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

}  // namespace
