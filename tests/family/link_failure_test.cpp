// A link's failure status: passing faults are reported and forgiven, lasting
// ones and stopped links keep the link out of use.
#include <gtest/gtest.h>

#include "family/family_bench.h"

namespace {

using family_bench::Bench;
using family_bench::Event;
using family_bench::family_10h;
using family_bench::node_addr;
using family_bench::recorded_events;
using sim::LinkFailure;

// Node 1, link 5: control register F4 0xA4 (second sublink of link 1).
// Link Failure bit 4 read before and after its write-back; End Of Chain bit
// 6, Transmitter Off bit 7; CRC error 9:8 reported, never cleared.
TEST(LinkFailure, Outcomes) {
  struct Case {
    const char* name;
    LinkFailure failure;
    uint8_t crc;
    bool end_of_chain, transmitter_off;
    bool result;
    std::vector<Event> events;
  };
  const Case cases[] = {
      {"no failure, CRC errors set", LinkFailure::kNone, 3, false, false, false, {}},
      {"cleared failure with CRC errors 2", LinkFailure::kClears, 2, false, false, false, {{3, 0x4002, {4, 1, 5, 2}}}},
      {"cleared failure, no CRC error", LinkFailure::kClears, 0, false, false, false, {{3, 0x4001, {3, 1, 5}}}},
      {"failure that stays", LinkFailure::kSticks, 0, false, false, true, {}},
      {"cleared failure on an end-of-chain link", LinkFailure::kClears, 0, true, false, true, {}},
      {"cleared failure on a transmitter-off link", LinkFailure::kClears, 1, false, true, true, {}},
      {"failure appearing after the first read",
       LinkFailure::kAppearsLater,
       0,
       false,
       false,
       true,
       {{3, 0x4001, {3, 1, 5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ProcessorSpec params = family_10h(2);
    params.links[5].failure = c.failure;
    params.links[5].crc_errors = c.crc;
    params.links[5].end_of_chain = c.end_of_chain;
    params.links[5].transmitter_off = c.transmitter_off;
    Bench bench({family_10h(2), params});
    EXPECT_EQ(bench.ops.read_link_failure(1, 5, &bench.state, &bench.ops), c.result);
    EXPECT_EQ(recorded_events(), c.events);
    EXPECT_EQ(bench.node(1).f(4).peek_field(0xA4, 9, 8), c.crc);
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();

    // Without on_event the same answer, and nothing posted.
    bench.node(1).set_link(5, params.links[5]);
    bench.config.on_event = nullptr;
    recorded_events().clear();
    EXPECT_EQ(bench.ops.read_link_failure(1, 5, &bench.state, &bench.ops), c.result);
    EXPECT_TRUE(recorded_events().empty());
  }
}

TEST(LinkFailure, ReadsWriteBackAndRereadInOrder) {
  // CRC bits, failure bit, the write-back's read and write, failure bit, stop bits: one register.
  sim::ProcessorSpec params = family_10h(2);
  params.links[1].failure = LinkFailure::kClears;
  params.links[1].crc_errors = 3;
  Bench bench({params});
  bench.ops.read_link_failure(0, 1, &bench.state, &bench.ops);
  const auto accesses = bench.machine.cfg_accesses();
  using sim::AccessKind;
  const AccessKind expected[] = {AccessKind::CfgRead,  AccessKind::CfgRead, AccessKind::CfgRead,
                                 AccessKind::CfgWrite, AccessKind::CfgRead, AccessKind::CfgRead};
  ASSERT_EQ(accesses.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(accesses[i].kind, expected[i]) << i;
    EXPECT_EQ(accesses[i].where, node_addr(0, 0, 0xA4));
  }
  EXPECT_EQ(accesses[3].value & 0x300u, 0u);    // CRC flags written as 0
  EXPECT_EQ(accesses[3].value & 0x10u, 0x10u);  // failure bit written back as 1: cleared
  EXPECT_EQ(recorded_events(), (std::vector<Event>{{3, 0x4002, {4, 0, 1, 3}}}));
}

TEST(LinkFailure, LinkOutOfRangeIsLeftAlone) {
  Bench bench({family_10h(2)});
  EXPECT_TRUE(bench.ops.read_link_failure(0, 0xCC, &bench.state, &bench.ops));
  EXPECT_TRUE(bench.machine.cfg_accesses().empty());
  EXPECT_TRUE(recorded_events().empty());
}

}  // namespace
