// The entry: the boot-processor test, and a node 0 of no known family.
#include <gtest/gtest.h>

#include <vector>

#include "fabric/fabric_init.h"
#include "sim/board.h"

namespace {

using sim::AccessKind;

struct Event {
  uint32_t event_class;
  uint32_t code;
  std::vector<uint8_t> payload;
};
std::vector<Event> g_events;

void record_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  g_events.push_back({event_class, code, std::vector<uint8_t>(payload, payload + payload[0])});
}

TEST(Entry, OtherProcessorsReturnWithoutTouchingAnything) {
  // MSR 0x1B bit 8 clear: only that MSR is read; no port, CPUID or configuration access,
  // and the (null) configuration is never looked at.
  sim::Board board;
  board.add_processor();
  board.set_boot_processor(false);
  fabric_init(nullptr);
  ASSERT_EQ(board.log().size(), 1u);
  EXPECT_EQ(board.log()[0].kind, AccessKind::RdMsr);
  EXPECT_EQ(board.log()[0].where, 0x1Bu);
  EXPECT_TRUE(board.faults().empty());
}

TEST(Entry, UnknownFamilyIsReportedAndNothingElseRuns) {
  // Extended family 2, base family 0xF: no operations record matches.
  sim::Board board;
  sim::ProcessorSpec spec;
  spec.extended_family = 2;
  board.add_processor(spec);
  g_events.clear();
  PlatformConfig config{};
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  config.on_event = record_event;
  fabric_init(&config);

  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].event_class, uint32_t{EV_CLASS_ERROR});
  EXPECT_EQ(g_events[0].code, uint32_t{EV_COH_UNKNOWN_FAMILY});
  EXPECT_EQ(g_events[0].payload, (std::vector<uint8_t>{4, 0, 0x0F, 0x02}));
  // Only F3 0xFC of node 0 was read, and nothing was written.
  for (const sim::Access& a : board.cfg_accesses()) {
    EXPECT_EQ(a.kind, AccessKind::CfgRead);
    EXPECT_EQ(a.where, 0xC30FCu);
  }
  EXPECT_TRUE(board.faults().empty());
}

}  // namespace
