// Posting events: the payload is built only when the host listens, and laid
// out length byte first.
#include "entry/events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// At file scope because the callback has no context parameter; each test clears what it checks
// before posting.
std::vector<std::vector<uint8_t>> g_payloads;
std::vector<uint32_t> g_codes;

FABRIC_STANDARD_CALL void record(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  // Packs both numbers into one: class 2 with code 0x1002 gives 0x21002.
  g_codes.push_back(event_class << 16 | code);
  // The first byte counts itself, so this range copies the whole payload: a leading 6 means the
  // length and five fields. The copy is needed because the vector is read after the posting call
  // has returned.
  g_payloads.emplace_back(payload, payload + payload[0]);
}

TEST(Events, PayloadStartsWithItsLength) {
  PlatformConfig config{};
  config.on_event = record;
  fabric::FabricState state{};
  state.config = &config;
  g_payloads.clear();
  g_codes.clear();
  fabric::post_event(&state, EV_CLASS_ERROR, EV_COH_PORTS_FULL, 1, 3, 2, 1, 8);
  fabric::post_event(&state, EV_CLASS_HW_FAULT, EV_HW_LINK_FAILURE, 2, 5);
  fabric::post_event(&state, EV_CLASS_ERROR, EV_COH_UNMATCHED, 0x103);  // fields are bytes
  ASSERT_EQ(g_payloads.size(), 3u);
  EXPECT_EQ(g_payloads[0], (std::vector<uint8_t>{6, 1, 3, 2, 1, 8}));
  EXPECT_EQ(g_payloads[1], (std::vector<uint8_t>{3, 2, 5}));
  EXPECT_EQ(g_payloads[2], (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(g_codes[0], 0x21002u);
  EXPECT_EQ(g_codes[1], 0x34001u);
}

TEST(Events, NothingHappensWithoutAListener) {
  PlatformConfig config{};
  fabric::FabricState state{};
  // The value-initialised block has a null on_event, so post_event must check it before calling;
  // an unconditional call would go through a null pointer.
  state.config = &config;
  g_payloads.clear();
  fabric::post_event(&state, EV_CLASS_INFO, EV_COH_NODE_ADDED, 0, 1, 1);
  EXPECT_TRUE(g_payloads.empty());
}

}  // namespace
