// Northbridge clock and the frequency codes processor links may use.
#include <gtest/gtest.h>

#include "family/family_bench.h"
#include "family/shared_ops.h"

namespace {

using family_bench::Bench;
using family_bench::family_0fh;
using family_bench::family_10h;

sim::NbClockSpec from_d4(uint8_t value, bool divide = false) {
  sim::NbClockSpec clock;
  clock.clock_value = value;
  clock.divide = divide;
  return clock;
}

sim::NbClockSpec from_1fc(uint8_t value, uint8_t addend, bool addend_disabled, bool divide = false) {
  sim::NbClockSpec clock;
  clock.from_fuse = true;
  clock.fuse_value = value;
  clock.fuse_addend = addend;
  clock.addend_disabled = addend_disabled;
  clock.clock_value = 1;  // never the one used on this path
  clock.divide = divide;
  return clock;
}

// Nodes with the given clocks; node 0's F0 0x60 bits 6:4 hold the node count - 1.
std::vector<sim::ProcessorSpec> nodes_with(const std::vector<sim::NbClockSpec>& clocks, uint8_t model = 2) {
  std::vector<sim::ProcessorSpec> specs;
  for (const sim::NbClockSpec& clock : clocks) {
    sim::ProcessorSpec params = family_10h(model);
    params.clock = clock;
    specs.push_back(params);
  }
  return specs;
}

void set_node_count(Bench& bench, uint8_t count) { bench.node(0).f(0).poke_field(0x60, 6, 4, count - 1u); }

// Per node: value = F3 0xD4 bits 4:0, halved if a divide indicator (bit 16 of
// F4 0x1E0..0x1F0) is set; or, when F3 0x1FC bit 0 is set, 0x1FC bits 6:2 plus
// bits 16:14 unless F3 0xA0 bit 8 is set, never halved. Result from the lowest
// value: lowest + 4 if the last node's indicator is set, else lowest x 2 + 8.
TEST(NbClock, SlowestClock) {
  struct Case {
    const char* name;
    std::vector<sim::NbClockSpec> clocks;
    uint8_t expected;
  };
  const Case cases[] = {
      {"one node, 9", {from_d4(9)}, 26},
      {"only node 0 divides: 10 -> 5, yet lowest x 2 + 8", {from_d4(10, true), from_d4(8)}, 18},
      {"the last node divides: 10 -> 5, lowest + 4", {from_d4(6), from_d4(10, true)}, 9},
      {"lowest of three: 7", {from_d4(12), from_d4(7), from_d4(9)}, 22},
      {"0x1FC value 3 plus addend 2", {from_1fc(3, 2, false)}, 18},
      {"0x1FC value 3, addend disabled", {from_1fc(3, 2, true)}, 14},
      {"0x1FC with divide: 5 unhalved, then + 4", {from_1fc(3, 2, false, true)}, 9},
      {"0x1FC 31 + 7 = 38", {from_1fc(31, 7, false)}, 84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(nodes_with(c.clocks));
    set_node_count(bench, static_cast<uint8_t>(c.clocks.size()));
    EXPECT_EQ(fabric::read_node_count(), c.clocks.size());
    EXPECT_EQ(fabric::slowest_nb_clock(), c.expected);
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

TEST(NbClock, ReadOrderOfOneNode) {
  // Node count, the five divide registers, the clock source, then the addend
  // switch and the source again (the 0x1FC path) or the 0xD4 value.
  struct Case {
    sim::NbClockSpec clock;
    std::vector<uint32_t> tail;
  };
  const Case cases[] = {{from_1fc(3, 2, false), {0x31FC, 0x30A0, 0x31FC}}, {from_d4(9), {0x31FC, 0x30D4}}};
  for (const Case& c : cases) {
    Bench bench(nodes_with({c.clock}));
    fabric::slowest_nb_clock();
    std::vector<uint32_t> expected = {0x0060, 0x41E0, 0x41E4, 0x41E8, 0x41EC, 0x41F0};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    std::vector<uint32_t> seen;
    for (const sim::Access& a : bench.machine.cfg_accesses()) seen.push_back(a.where & 0x7FFF);
    EXPECT_EQ(seen, expected);
  }
}

TEST(NbClock, ReadsOnlyTheNodesCounted) {
  // Two processors, node count 1: nothing of device 0x19 is read.
  Bench bench(nodes_with({from_d4(9), from_d4(3)}));
  EXPECT_EQ(fabric::slowest_nb_clock(), 26);
  for (const sim::Access& a : bench.machine.cfg_accesses()) EXPECT_EQ((a.where >> 15) & 0x1F, 0x18u);
}

// R = slowest clock. Model 8 and later: 12 -> 0x3FFF, above 12 -> 0x7FFF;
// models 0 to 7: 2^(R/2 + 2) - 1 up to 26, 0x7FFF above. Both: 6..11 by the
// same rule, 4 -> 0x0007, 5 and below -> 0x0001.
TEST(FrequencyMask, TableAcrossClockValues) {
  struct Case {
    uint8_t r;
    sim::NbClockSpec clock;
    uint16_t model8, model2;
  };
  const Case cases[] = {
      {4, from_d4(1, true), 0x0007, 0x0007},   {5, from_d4(2, true), 0x0001, 0x0001},
      {6, from_d4(4, true), 0x001F, 0x001F},   {7, from_d4(6, true), 0x001F, 0x001F},
      {8, from_d4(0), 0x003F, 0x003F},         {10, from_d4(1), 0x007F, 0x007F},
      {11, from_d4(14, true), 0x007F, 0x007F}, {12, from_d4(2), 0x3FFF, 0x00FF},
      {13, from_d4(18, true), 0x7FFF, 0x00FF}, {24, from_d4(8), 0x7FFF, 0x3FFF},
      {26, from_d4(9), 0x7FFF, 0x7FFF},        {27, from_1fc(23, 0, true, true), 0x7FFF, 0x7FFF},
      {46, from_d4(19), 0x7FFF, 0x7FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "R = " << int(c.r));
    for (uint8_t model : {uint8_t{9}, uint8_t{2}}) {
      Bench bench(nodes_with({c.clock}, model));
      ASSERT_EQ(fabric::slowest_nb_clock(), c.r);
      EXPECT_EQ(bench.ops.frequency_mask(0, &bench.ops), model == 9 ? c.model8 : c.model2) << "model " << int(model);
    }
  }
}

TEST(FrequencyMask, Family0FhIsFixedAndReadsNothing) {
  Bench bench({family_0fh(), family_0fh()});
  EXPECT_EQ(bench.ops.frequency_mask(1, &bench.ops), 0x007F);
  EXPECT_TRUE(bench.machine.cfg_accesses().empty());
}

}  // namespace
