// Node capacity, working cores and link stop.
#include <gtest/gtest.h>

#include "family/family_bench.h"

namespace {

using family_bench::Bench;
using family_bench::family_0fh;
using family_bench::family_10h;
using family_bench::node_addr;

// F3 0xE8 family 10h bits 18:16: 8 for 0, else 1 << (low two bits of the
// inverted field), so 0..7 give 8, 4, 2, 1, 8, 4, 2, 1. Family 0Fh bits 2:1:
// 1, 2, 8, 8. node_limit starts at 8 and only goes down.
TEST(Capacity, FieldToNodeCapacity) {
  struct Case {
    bool is_10h;
    uint8_t field;
    uint8_t capacity;
  };
  const Case cases[] = {{true, 0, 8}, {true, 1, 4}, {true, 2, 2},  {true, 3, 1},  {true, 4, 8},  {true, 5, 4},
                        {true, 6, 2}, {true, 7, 1}, {false, 0, 1}, {false, 1, 2}, {false, 2, 8}, {false, 3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.is_10h ? "10h field " : "0Fh field ") << int(c.field));
    sim::ProcessorSpec params = c.is_10h ? family_10h(2) : family_0fh();
    params.capacity_field = c.field;
    Bench bench({params});
    bench.state.last_node = 0;
    EXPECT_TRUE(bench.ops.check_node_capacity(0, &bench.state, &bench.ops));
    EXPECT_EQ(bench.state.node_limit, c.capacity);
    // A node limit already below the capacity stays.
    bench.state.node_limit = 1;
    bench.ops.check_node_capacity(0, &bench.state, &bench.ops);
    EXPECT_EQ(bench.state.node_limit, 1);
  }
}

TEST(Capacity, ResultTellsWhetherTheNodesSoFarFit) {
  // Family 10h field 3: capacity 1; a second node no longer fits.
  sim::ProcessorSpec one = family_10h(2);
  one.capacity_field = 3;
  Bench bench10h({one, one});
  bench10h.state.last_node = 0;
  EXPECT_TRUE(bench10h.ops.check_node_capacity(0, &bench10h.state, &bench10h.ops));
  bench10h.state.last_node = 1;
  EXPECT_FALSE(bench10h.ops.check_node_capacity(1, &bench10h.state, &bench10h.ops));

  // Family 0Fh field 1 on node 1 while node_limit is 8 and last_node 1: limit 2, fits; a third node does not.
  sim::ProcessorSpec two = family_0fh();
  two.capacity_field = 1;
  Bench bench0f({family_0fh(), two, family_0fh()});
  bench0f.state.node_limit = 8;
  bench0f.state.last_node = 1;
  EXPECT_TRUE(bench0f.ops.check_node_capacity(1, &bench0f.state, &bench0f.ops));
  EXPECT_EQ(bench0f.state.node_limit, 2);
  bench0f.state.last_node = 2;
  EXPECT_FALSE(bench0f.ops.check_node_capacity(2, &bench0f.state, &bench0f.ops));
}

// Core field c (F3 0xE8: model 8 and later bit 15 as bit 2 and bits 13:12,
// others 13:12), disabled mask m (F3 0x190: bits 5:0 model 8 and later, 3:0
// models 0 to 7, none on family 0Fh): c + 1 less the set bits of m among 0..c.
TEST(Capacity, WorkingCores) {
  struct Case {
    const char* name;
    sim::ProcessorSpec params;
    uint8_t cores;
    uint8_t disabled;
    uint8_t expected;
  };
  const Case cases[] = {
      {"model 9, c = 5, m = 000110", family_10h(9), 6, 0x06, 4},
      {"model 9, c = 4: bit 15 alone", family_10h(9), 5, 0x00, 5},
      {"model 9, c = 7, m bits 6 and 7 lie outside the mask", family_10h(9), 8, 0xC0, 8},
      {"model 9, c = 7, all six mask bits", family_10h(9), 8, 0x3F, 2},
      {"model 2, c = 1, m = 1100: above c", family_10h(2), 2, 0x0C, 2},
      {"model 2, c = 1, m = 11: every core disabled", family_10h(2), 2, 0x03, 0},
      {"model 2, c = 3, m bits 4 and 5 lie outside the mask", family_10h(2), 4, 0x30, 4},
      {"model 2, c = 3, m = 1010", family_10h(2), 4, 0x0A, 2},
      {"0Fh, c = 1: no mask register", family_0fh(), 2, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ProcessorSpec params = c.params;
    params.cores = c.cores;
    params.disabled_cores = c.disabled;
    Bench bench({params});
    EXPECT_EQ(bench.ops.core_count(0, &bench.ops), c.expected);
    // A family 0Fh processor has no F3 0x190: reading it would be a fault.
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

// Family 0Fh: link control (block + 0x04) bits 7:6 = 3, written with the CRC
// error flags 9:8 as 0 so that they stay set. Family 10h: no access at all.
TEST(Capacity, StopLink) {
  sim::ProcessorSpec params = family_0fh();
  params.links[2].crc_errors = 3;
  params.links[2].max_width_in_code = 1;
  Bench bench({params});
  const uint16_t control = 0xC4;  // link 2: block 0xC0
  const uint32_t before = bench.node(0).f(0).peek(control);
  bench.ops.stop_link(0, 2, &bench.ops);
  EXPECT_EQ(bench.node(0).f(0).peek(control), before | 0xC0u);
  ASSERT_EQ(bench.writes_to(node_addr(0, 0, control)).size(), 1u);
  EXPECT_EQ(bench.writes_to(node_addr(0, 0, control))[0] & 0x300u, 0u);
  bench.machine.clear_log();
  bench.ops.stop_link(0, 0xCC, &bench.ops);
  EXPECT_TRUE(bench.machine.cfg_accesses().empty());
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();

  Bench bench10h({family_10h(2)});
  bench10h.ops.stop_link(0, 1, &bench10h.ops);
  EXPECT_TRUE(bench10h.machine.cfg_accesses().empty());
}

}  // namespace
