// Width and frequency selection, the sublink fix-up and the mixed-frequency
// limit, on hand-built port tables.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "entry/fabric_state.h"
#include "family/family_ops.h"
#include "optimize/optimize.h"
#include "sim/board.h"
#include "support/recorded_events.h"

namespace {

using fabric::FabricState;
using fabric::kKeepFrequency;
using fabric::PortEntry;

using test_support::record_event;
using test_support::recorded_events;

PortEntry cpu(uint8_t node, uint8_t link) {
  PortEntry p{};
  p.kind = fabric::kPortProcessor;
  p.node = node;
  p.link = link;
  p.width_in_cap = 16;
  p.width_out_cap = 16;
  p.freq_cap = 0xFFFF;
  return p;
}

PortEntry io(uint8_t node, uint8_t link, uint8_t host_link, uint8_t depth) {
  PortEntry p = cpu(node, link);
  p.kind = fabric::kPortIo;
  p.host_link = host_link;
  p.host_depth = depth;
  return p;
}

uint16_t codes(std::initializer_list<int> list) {
  uint16_t mask = 0;
  for (int c : list) mask = static_cast<uint16_t>(mask | (1u << c));
  return mask;
}

class SelectionTest : public ::testing::Test {
 protected:
  // The sublink fix-up reads the registers of a sublink with no port pair:
  // one family 10h processor, node 0, with nothing joined, reads each of its
  // links unconnected, and the other nodes do not answer.
  SelectionTest() {
    board.add_processor(sim::ProcessorSpec{});
    EXPECT_TRUE(fabric::select_family_ops(0, &ops));
    state.config = &config;
    state.ops = &ops;
    config.on_event = record_event;
    recorded_events().clear();
  }
  uint8_t add_pair(const PortEntry& near, const PortEntry& far) {
    fabric::near_end(&state, state.link_count) = near;
    fabric::far_end(&state, state.link_count) = far;
    return state.link_count++;
  }
  // A pair already selected from `common`: both ends share it and run at `code`.
  uint8_t add_selected(const PortEntry& near, const PortEntry& far, uint16_t common, uint8_t code) {
    uint8_t pair = add_pair(near, far);
    this->near(pair).freq_cap = common;
    this->far(pair).freq_cap = common;
    for (PortEntry* end : {&this->near(pair), &this->far(pair)}) {
      end->freq_common = common;
      end->sel_freq = code;
    }
    return pair;
  }
  void fix_up() { fabric::fix_sublink_frequencies(&state); }
  PortEntry& near(uint8_t pair) { return fabric::near_end(&state, pair); }
  PortEntry& far(uint8_t pair) { return fabric::far_end(&state, pair); }
  void expect_pair_frequency(uint8_t pair, uint16_t common, uint8_t code) {
    SCOPED_TRACE(pair);
    EXPECT_EQ(uint16_t{near(pair).freq_common}, common);
    EXPECT_EQ(uint16_t{far(pair).freq_common}, common);
    EXPECT_EQ(near(pair).sel_freq, code);
    EXPECT_EQ(far(pair).sel_freq, code);
  }

  sim::Board board;
  fabric::FamilyOps ops;
  PlatformConfig config{};
  FabricState state{};
};

// ---- select_width_frequency ----

TEST_F(SelectionTest, WidthsFollowEachDirectionAndFrequencyTheHighestCommonCode) {
  // Pair 0: near transmits 16, receives 8; far transmits 8, receives 16:
  //   near->far = min(16, 16) = 16, far->near = min(8, 8) = 8.
  // Caps 0x007F and 0x03FF share codes 0 to 6: code 6 on both ends.
  PortEntry a = cpu(0, 0), b = cpu(1, 0);
  a.width_in_cap = 8;
  b.width_out_cap = 8;
  a.freq_cap = 0x007F;
  b.freq_cap = 0x03FF;
  add_pair(a, b);
  fabric::select_width_frequency(&state);

  EXPECT_EQ(near(0).sel_width_out, 16);
  EXPECT_EQ(far(0).sel_width_in, 16);
  EXPECT_EQ(near(0).sel_width_in, 8);
  EXPECT_EQ(far(0).sel_width_out, 8);
  expect_pair_frequency(0, 0x007F, 6);
  EXPECT_TRUE(recorded_events().empty());
}

std::vector<std::tuple<int, int, int, int>> g_cpu_limit_calls;
std::vector<std::tuple<int, int, int>> g_io_limit_calls;
uint8_t g_width_a_to_b = 16, g_width_b_to_a = 16;
uint16_t g_freq_limit = 0xFFFF;

FABRIC_STANDARD_CALL void cpu_limits(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b, uint8_t* a_to_b,
                                     uint8_t* b_to_a, uint16_t* freq) {
  // Presets: 16, 16, 0xFFFF.
  EXPECT_EQ(*a_to_b, 16);
  EXPECT_EQ(*b_to_a, 16);
  EXPECT_EQ(*freq, 0xFFFF);
  g_cpu_limit_calls.emplace_back(node_a, link_a, node_b, link_b);
  *a_to_b = g_width_a_to_b;
  *b_to_a = g_width_b_to_a;
  *freq = g_freq_limit;
}

FABRIC_STANDARD_CALL void io_limits(uint8_t node, uint8_t link, uint8_t depth, uint8_t* a_to_b, uint8_t* b_to_a,
                                    uint16_t* freq) {
  EXPECT_EQ(*a_to_b, 16);
  EXPECT_EQ(*b_to_a, 16);
  EXPECT_EQ(*freq, 0xFFFF);
  g_io_limit_calls.emplace_back(node, link, depth);
  *a_to_b = g_width_a_to_b;
  *b_to_a = g_width_b_to_a;
  *freq = g_freq_limit;
}

TEST_F(SelectionTest, HostLimitsBoundEachPairAndAreAskedWithThePairsNames) {
  g_cpu_limit_calls.clear();
  g_io_limit_calls.clear();
  g_width_a_to_b = 8;   // lowers one direction only
  g_width_b_to_a = 32;  // above the capability: no effect
  g_freq_limit = 0x001F;
  config.on_cpu_link_limits = cpu_limits;
  config.on_io_link_limits = io_limits;
  add_pair(cpu(0, 2), cpu(1, 5));            // processor pair
  add_pair(cpu(1, 3), io(1, 0, 3, 0));       // processor to first device of node 1's chain on link 3
  add_pair(io(1, 1, 3, 0), io(1, 0, 3, 1));  // first device to the second
  fabric::select_width_frequency(&state);

  ASSERT_EQ(g_cpu_limit_calls.size(), 1u);
  EXPECT_EQ(g_cpu_limit_calls[0], std::make_tuple(0, 2, 1, 5));
  ASSERT_EQ(g_io_limit_calls.size(), 2u);
  EXPECT_EQ(g_io_limit_calls[0], std::make_tuple(1, 3, 0));  // the far end's host node, host link, depth
  EXPECT_EQ(g_io_limit_calls[1], std::make_tuple(1, 3, 1));
  for (uint8_t pair = 0; pair < 3; ++pair) {
    SCOPED_TRACE(pair);
    EXPECT_EQ(near(pair).sel_width_out, 8);
    EXPECT_EQ(far(pair).sel_width_in, 8);
    EXPECT_EQ(near(pair).sel_width_in, 16);
    EXPECT_EQ(far(pair).sel_width_out, 16);
    expect_pair_frequency(pair, 0x001F, 4);  // 0x001F caps the pair at code 4
  }
}

TEST_F(SelectionTest, NoCommonFrequencyKeepsTheRunningFrequencyAndWarns) {
  // Processor pair: caps without a shared code. IO pair: the host's limit removes every shared code.
  PortEntry a = cpu(0, 1), b = cpu(1, 2);
  a.freq_cap = 0x0060;
  b.freq_cap = 0x0180;  // {5,6} AND {7,8} = none
  add_pair(a, b);
  add_pair(cpu(0, 3), io(0, 0, 3, 0));
  add_pair(io(0, 1, 3, 0), io(0, 0, 3, 1));
  g_width_a_to_b = 16;
  g_width_b_to_a = 16;
  g_freq_limit = 0x8000;  // code 15, which no end supports here
  near(2).freq_cap = far(2).freq_cap = 0x7FFF;
  config.on_io_link_limits = io_limits;
  g_io_limit_calls.clear();
  fabric::select_width_frequency(&state);

  expect_pair_frequency(0, 0, kKeepFrequency);
  expect_pair_frequency(1, 0x8000, 15);  // 0xFFFF caps AND 0x8000
  expect_pair_frequency(2, 0, kKeepFrequency);
  EXPECT_EQ(near(0).sel_width_out, 16);  // widths are chosen as usual
  ASSERT_EQ(recorded_events().size(), 2u);
  // Processor link: first end's node and link, then 0xFF. IO link: the device's host node, host link, depth.
  EXPECT_EQ(recorded_events()[0].event_class, uint32_t{EV_CLASS_WARNING});
  EXPECT_EQ(recorded_events()[0].code, uint32_t{EV_OPT_NO_COMMON_FREQUENCY});
  EXPECT_EQ(recorded_events()[0].payload, (std::vector<uint8_t>{4, 0, 1, 0xFF}));
  EXPECT_EQ(recorded_events()[1].event_class, uint32_t{EV_CLASS_WARNING});
  EXPECT_EQ(recorded_events()[1].code, uint32_t{EV_OPT_NO_COMMON_FREQUENCY});
  EXPECT_EQ(recorded_events()[1].payload, (std::vector<uint8_t>{4, 0, 3, 1}));
}

// ---- fix_sublink_frequencies ----

// The allowed combinations of two sublinks' codes H > L, written out.
bool allowed(int high, int low) {
  static const std::set<std::pair<int, int>> kAllowed = {{2, 0}, {5, 0}, {5, 2},  {7, 0},  {7, 4},  {9, 0},
                                                         {9, 2}, {9, 5}, {11, 6}, {13, 2}, {13, 4}, {13, 7}};
  return kAllowed.count({high, low}) != 0;
}

TEST_F(SelectionTest, EveryCombinationOfTwoSublinkCodesFollowsTheTable) {
  // Sublink 0 of node 0's link 1, into a chain, at H with codes {H, L};
  // sublink 1 (link 5), into another chain, at L. Allowed: nothing moves.
  // Not allowed: sublink 0 loses H and drops to L, equal to its sibling.
  // (Chains, so that no limit of processor links to 1000 MHz comes in.)
  for (int high = 1; high < 16; ++high) {
    for (int low = 0; low < high; ++low) {
      SCOPED_TRACE(testing::Message() << "H " << high << " L " << low);
      state.link_count = 0;
      add_selected(cpu(0, 1), io(0, 0, 1, 0), codes({high, low}), static_cast<uint8_t>(high));
      add_selected(cpu(0, 5), io(0, 0, 5, 0), codes({low}), static_cast<uint8_t>(low));
      fix_up();
      if (allowed(high, low)) {
        expect_pair_frequency(0, codes({high, low}), static_cast<uint8_t>(high));
      } else {
        expect_pair_frequency(0, codes({low}), static_cast<uint8_t>(low));
      }
      expect_pair_frequency(1, codes({low}), static_cast<uint8_t>(low));
    }
  }
  EXPECT_TRUE(recorded_events().empty());
}

TEST_F(SelectionTest, FixUpLowersStepByStepUntilTheCodesAgree) {
  struct Case {
    const char* what;
    uint16_t common0, common1;  // sublink 0 pair, sublink 1 pair
    uint8_t code0, code1;
    uint16_t want_common0, want_common1;
    uint8_t want0, want1;
  };
  const Case cases[] = {
      // 13 with 7 is allowed.
      {"13 and 7 stay", codes({13, 7}), codes({7}), 13, 7, codes({13, 7}), codes({7}), 13, 7},
      // 11 with 5: 11 goes; 7 with 5 is not allowed, 7 goes; 6 with 5 is not, 6 goes: both at 5.
      {"11 and 5", codes({0, 2, 4, 5, 6, 7, 11}), codes({0, 5}), 11, 5, codes({0, 2, 4, 5}), codes({0, 5}), 5, 5},
      // 0x027F at 9 against 6: 9 goes, 6 = 6.
      {"9 over 6", 0x027F, codes({6}), 9, 6, 0x007F, codes({6}), 6, 6},
      // The higher one is sublink 1 here: its pair is lowered.
      {"sublink 1 higher", codes({6}), 0x027F, 6, 9, codes({6}), 0x007F, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.link_count = 0;
    add_selected(cpu(0, 1), cpu(1, 1), c.common0, c.code0);
    add_selected(cpu(0, 5), cpu(1, 5), c.common1, c.code1);
    fix_up();
    expect_pair_frequency(0, c.want_common0, c.want0);
    expect_pair_frequency(1, c.want_common1, c.want1);
  }
  EXPECT_TRUE(recorded_events().empty());
}

// Node 1's link 5 pair (to node 0 link 2), selected at 12, shares node 1's
// link with a chain at 6 and node 0's link with a pair at 0. First the chain
// settles: the pair goes down to 6 (beside 6 only 6 and 11 are allowed), 6 is
// not allowed beside 0, and its mask ({2, 4}) is left with no code allowed
// beside 6, so the chain gives up 6 and settles at 5. Then the pair starts
// again from its selection, held beside the chain at 5: 12 goes, and 9 is
// allowed beside 5 and beside 0. 9 and 0 are processor links above and at
// or below 1000 MHz: both are held to codes 0 to 6, and beside 5 the pair
// runs at 2 (6 and 4 are not allowed with 5).
TEST_F(SelectionTest, FixUpSettlesTheChainThenHoldsTheProcessorLinkBesideIt) {
  add_selected(cpu(1, 1), io(1, 0, 1, 0), codes({5, 6}), 6);
  add_selected(cpu(0, 2), cpu(1, 5), codes({2, 4, 6, 8, 9, 12}), 12);
  add_selected(cpu(0, 6), cpu(2, 0), codes({0}), 0);
  fix_up();
  expect_pair_frequency(0, codes({5}), 5);
  expect_pair_frequency(1, codes({2}), 2);
  expect_pair_frequency(2, codes({0}), 0);
  EXPECT_TRUE(recorded_events().empty());
}

TEST_F(SelectionTest, FixUpPassesOverKeptFrequenciesAndEndsWhenAMaskRunsOut) {
  // Pair 0 keeps its running frequency (no common code): nothing to compare.
  add_selected(cpu(0, 1), cpu(1, 1), 0, kKeepFrequency);
  add_selected(cpu(0, 5), cpu(1, 5), codes({5}), 5);
  // Link 2: sublink 0 can run only at 6, against 5 on sublink 1: 6 goes and nothing is left.
  add_selected(cpu(0, 2), cpu(1, 2), codes({6}), 6);
  add_selected(cpu(0, 6), cpu(1, 6), codes({5}), 5);
  fix_up();

  expect_pair_frequency(0, 0, kKeepFrequency);
  expect_pair_frequency(1, codes({5}), 5);
  expect_pair_frequency(2, 0, kKeepFrequency);
  expect_pair_frequency(3, codes({5}), 5);
  ASSERT_EQ(recorded_events().size(), 1u);
  EXPECT_EQ(recorded_events()[0].code, uint32_t{EV_OPT_NO_COMMON_FREQUENCY});
  EXPECT_EQ(recorded_events()[0].payload, (std::vector<uint8_t>{4, 0, 2, 0xFF}));
}

TEST_F(SelectionTest, FixUpLeavesIoPortsAndRegangedLinksAlone) {
  // A reganged link (number 1, no sublink-1 port left) and IO ports with link numbers 0 and 1.
  add_selected(cpu(0, 1), cpu(1, 1), codes({11}), 11);
  add_selected(cpu(0, 3), io(0, 1, 3, 0), codes({5}), 5);
  add_selected(io(0, 0, 3, 0), io(0, 1, 3, 1), codes({6}), 6);
  fix_up();
  expect_pair_frequency(0, codes({11}), 11);
  expect_pair_frequency(1, codes({5}), 5);
  expect_pair_frequency(2, codes({6}), 6);
}

// ---- processor links held to 1000 MHz and below when they mix ----

TEST_F(SelectionTest, MixedProcessorFrequenciesAreHeldToSixAndBelow) {
  add_selected(cpu(0, 0), cpu(1, 0), 0x0275, 9);              // fast
  add_selected(cpu(0, 1), cpu(2, 0), codes({0, 5}), 5);       // slow: mixed
  add_selected(cpu(0, 3), io(0, 0, 3, 0), codes({0, 9}), 9);  // IO pair: neither examined nor changed
  add_selected(cpu(1, 2), cpu(2, 1), codes({9}), 9);          // no code at or below 6 left
  fix_up();

  expect_pair_frequency(0, 0x0075, 6);  // 0x0275 AND 0x7F: highest code 6
  expect_pair_frequency(1, codes({0, 5}), 5);
  expect_pair_frequency(2, codes({0, 9}), 9);
  expect_pair_frequency(3, 0, kKeepFrequency);
  ASSERT_EQ(recorded_events().size(), 1u);
  EXPECT_EQ(recorded_events()[0].payload, (std::vector<uint8_t>{4, 1, 2, 0xFF}));
}

TEST_F(SelectionTest, UnmixedProcessorFrequenciesAreLeftAlone) {
  struct Case {
    const char* what;
    uint8_t codes[3];
  };
  const Case cases[] = {
      {"all at 9", {9, 9, 9}},
      {"all at 6 or below", {6, 0, 5}},
      {"a kept frequency does not count", {9, kKeepFrequency, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.link_count = 0;
    for (uint8_t i = 0; i < 3; ++i) {
      uint16_t common = c.codes[i] == kKeepFrequency ? 0 : codes({c.codes[i], 0});
      add_selected(cpu(0, i), cpu(1, i), common, c.codes[i]);
    }
    add_selected(cpu(0, 3), io(0, 0, 3, 0), codes({2}), 2);  // a slow IO link is not a processor link
    fix_up();
    for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(near(i).sel_freq, c.codes[i]);
  }
  EXPECT_TRUE(recorded_events().empty());
}

}  // namespace
