// The optimisation driver: its steps in their fixed order, on a stub record
// whose capability gathering fills the table and whose link programming
// takes a copy of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/fabric_state.h"
#include "entry/phases.h"
#include "family/family_ops.h"

namespace {

using fabric::FabricState;
using fabric::PortEntry;

std::vector<std::string> g_calls;
std::vector<PortEntry> g_programmed;

uint16_t codes(std::initializer_list<int> list) {
  uint16_t mask = 0;
  for (int c : list) mask = static_cast<uint16_t>(mask | (1u << c));
  return mask;
}

// Capabilities as gathering would leave them: 8-bit sublinks, and per link a frequency set.
FABRIC_INTERNAL_CALL void gather(FabricState* state, const fabric::FamilyOps*) {
  g_calls.push_back("gather " + std::to_string(state->link_count));
  for (int i = 0; i < 2 * state->link_count; ++i) {
    PortEntry& p = state->ports[i];
    p.width_in_cap = 8;
    p.width_out_cap = 8;
    switch (p.link) {
      case 0:
      case 4:
        p.freq_cap = codes({0, 2, 5, 6});
        break;
      case 1:
        p.freq_cap = codes({0, 2, 4, 5, 6, 9});
        break;
      case 5:
        p.freq_cap = codes({0, 2, 5});
        break;
    }
  }
}

FABRIC_INTERNAL_CALL void program(FabricState* state, const fabric::FamilyOps*) {
  g_calls.push_back("program " + std::to_string(state->link_count));
  g_programmed.assign(state->ports, state->ports + 2 * state->link_count);
}

FABRIC_STANDARD_CALL uint8_t skip_link_1(uint8_t, uint8_t link_a, uint8_t, uint8_t) { return link_a == 1; }

PortEntry cpu(uint8_t node, uint8_t link) {
  PortEntry p{};
  p.kind = fabric::kPortProcessor;
  p.node = node;
  p.link = link;
  return p;
}

TEST(OptimizeLinks, GathersRegangsSelectsFixesAndProgramsInThatOrder) {
  // Two nodes, both sublinks of link 0 and of link 1 recorded as separate pairs.
  //  - link 0: reganged (gathered at 8 bits, so the chosen 16 bits show regang ran
  //    before selection); codes {0,2,5,6}: 6.
  //  - link 1: the host keeps it split. Sublink 0 at 9, sublink 1 at 5: an allowed
  //    pair, but processor links at 9 and 6 are mixed, so every processor pair is
  //    held to 6 and below: sublink 0 drops to 6, and 6 with 5 is not an allowed
  //    combination, so the second fix-up brings it to 5.
  PlatformConfig config{};
  config.on_skip_regang = skip_link_1;
  fabric::FamilyOps ops{};
  ops.gather_link_caps = gather;
  ops.program_links = program;
  FabricState state{};
  state.config = &config;
  state.ops = &ops;
  state.last_node = 1;
  const std::pair<PortEntry, PortEntry> pairs[] = {
      {cpu(0, 0), cpu(1, 0)}, {cpu(0, 4), cpu(1, 4)}, {cpu(0, 1), cpu(1, 1)}, {cpu(0, 5), cpu(1, 5)}};
  for (const auto& p : pairs) {
    fabric::near_end(&state, state.link_count) = p.first;
    fabric::far_end(&state, state.link_count) = p.second;
    ++state.link_count;
  }
  g_calls.clear();
  fabric::optimize_links(&state);

  EXPECT_EQ(g_calls, (std::vector<std::string>{"gather 4", "program 3"}));
  ASSERT_EQ(g_programmed.size(), 6u);
  struct Want {
    uint8_t link, regang, width, freq;
  };
  const Want want[] = {{0, 1, 16, 6}, {1, 0, 8, 5}, {5, 0, 8, 5}};
  for (int pair = 0; pair < 3; ++pair) {
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(testing::Message() << "pair " << pair << " side " << side);
      const PortEntry& p = g_programmed[2 * pair + side];
      EXPECT_EQ(p.link, want[pair].link);
      EXPECT_EQ(p.regang, want[pair].regang);
      EXPECT_EQ(p.sel_width_in, want[pair].width);
      EXPECT_EQ(p.sel_width_out, want[pair].width);
      EXPECT_EQ(p.sel_freq, want[pair].freq);
    }
  }
}

}  // namespace
