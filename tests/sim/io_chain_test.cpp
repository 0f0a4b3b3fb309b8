// IO chains on a board: how a configuration request finds its way to a
// chain (map entry, then the link's secondary bus), how the devices of a
// chain answer as they get unit IDs, and the chain check over the result.
#include <gtest/gtest.h>

#include <string>

#include "hw/config_space.h"
#include "sim/board.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace {

using fabric::make_cfg_addr;

constexpr uint8_t kChainLink = 2;
constexpr uint8_t kBus = 0x10;

// F1 0xE0 + 4i: limit 31:24, base 23:16, link 10:8, node 6:4, enables 1:0.
constexpr uint32_t map_entry(uint8_t base, uint8_t limit, uint8_t node, uint8_t link, uint32_t enables = 3) {
  return uint32_t{limit} << 24 | uint32_t{base} << 16 | uint32_t{link} << 8 | uint32_t{node} << 4 | enables;
}

void set_map(sim::Board& board, int position, uint8_t index, uint32_t entry) {
  board.processor(position).f(1).poke(sim::nb_regs::config_map(index), entry);
}

void set_secondary_bus(sim::Board& board, int position, uint8_t link, uint8_t bus) {
  const sim::nb_regs::Reg reg = sim::nb_regs::link_reg(link, sim::nb_regs::kLinkBusNumbers);
  board.processor(position).f(reg.function).poke_field(reg.offset, 15, 8, bus);
}

uint32_t read_id(uint8_t bus, uint8_t device, uint8_t function = 0) {
  return fabric::read_reg(make_cfg_addr(bus, device, function, sim::io_regs::kIdentification));
}

bool has_fault_with(const sim::Board& board, const std::string& text) {
  for (const std::string& f : board.faults()) {
    if (f.find(text) != std::string::npos) return true;
  }
  return false;
}

sim::IoDeviceSpec device_with(uint32_t id, uint8_t unit_count) {
  sim::IoDeviceSpec params;
  params.id = id;
  params.unit_count = unit_count;
  return params;
}

// A request for bus 0x10 reaches the chain on processor 0 link 2 only with
// an enabled map entry for the bus that names node 0 link 2, and only when
// that link's secondary bus (capability block + 0x14, 15:8) is 0x10.
TEST(IoChainRouting, RequestsReachAChainThroughAMapEntryAndItsSecondaryBus) {
  struct Case {
    const char* what;
    uint32_t entry;
    uint8_t secondary;
    bool answers;
    const char* fault;
  };
  const Case cases[] = {
      {"no map entry", 0, kBus, false, "no configuration map entry"},
      {"entry with one enable bit", map_entry(0x10, 0x1F, 0, kChainLink, 1), kBus, false, "no configuration map entry"},
      {"entry for other buses", map_entry(0x20, 0x2F, 0, kChainLink), kBus, false, "no configuration map entry"},
      {"entry for a link with no chain", map_entry(0x10, 0x1F, 0, 1), kBus, false, "leads to no IO chain"},
      {"secondary bus not set", map_entry(0x10, 0x1F, 0, kChainLink), 0, false, "secondary bus number is 0x00"},
      {"entry and secondary bus", map_entry(0x10, 0x1F, 0, kChainLink), kBus, true, nullptr},
      {"range starting below the bus", map_entry(0x08, 0x10, 0, kChainLink), kBus, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Board board;
    board.add_processor();
    board.add_chain(0, kChainLink).add_device(device_with(0x1111FAB5, 1));
    set_map(board, 0, 3, c.entry);  // the last entry: lookup goes through all four
    set_secondary_bus(board, 0, kChainLink, c.secondary);
    EXPECT_EQ(read_id(kBus, 0), c.answers ? 0x1111FAB5u : 0xFFFFFFFFu);
    if (c.fault == nullptr) {
      EXPECT_TRUE(board.faults().empty()) << board.faults().front();
    } else {
      EXPECT_TRUE(has_fault_with(board, c.fault)) << (board.faults().empty() ? "no fault" : board.faults().front());
    }
  }
}

// Three devices of unit counts 1, 2 and 1. After reset every Base UnitID is
// 0, so the nearest answers at device 0 (and the second, whose range is 0-1,
// at device 1 past it). Each unit ID written moves that device to its range
// and lets device 0 reach the next one:
//   unit 1 to the first  -> first at 1, second at 0
//   unit 2 to the second -> second at 2 and 3, third at 0
//   unit 4 to the third  -> third at 4, nothing at 0 (the end of the chain)
TEST(IoChainRouting, DevicesAnswerAsTheyAreNumbered) {
  sim::Board board;
  board.add_processor();
  sim::IoChain& chain = board.add_chain(0, kChainLink);
  chain.add_device(device_with(0xAAAAFAB5, 1));
  chain.add_device(device_with(0xBBBBFAB5, 2));
  chain.add_device(device_with(0xCCCCFAB5, 1));
  set_map(board, 0, 0, map_entry(0x10, 0x1F, 0, kChainLink));
  set_secondary_bus(board, 0, kChainLink, kBus);

  auto give_unit_id = [](uint8_t unit) {
    const fabric::CfgAddr header = make_cfg_addr(kBus, 0, 0, sim::io_regs::kSlaveBlock);
    fabric::write_field(header, {20, 16}, unit);
  };
  struct Step {
    uint8_t unit;
    std::vector<std::pair<uint8_t, uint32_t>> answers;  // device number, identification read
  };
  const Step steps[] = {
      {0, {{0, 0xAAAAFAB5}, {1, 0xBBBBFAB5}, {2, 0xFFFFFFFF}}},
      {1, {{0, 0xBBBBFAB5}, {1, 0xAAAAFAB5}, {2, 0xFFFFFFFF}}},
      {2, {{0, 0xCCCCFAB5}, {2, 0xBBBBFAB5}, {3, 0xBBBBFAB5}, {4, 0xFFFFFFFF}}},
      {4, {{0, 0xFFFFFFFF}, {1, 0xAAAAFAB5}, {3, 0xBBBBFAB5}, {4, 0xCCCCFAB5}, {5, 0xFFFFFFFF}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.unit);
    if (step.unit != 0) give_unit_id(step.unit);
    for (const auto& [device, id] : step.answers) {
      SCOPED_TRACE(device);
      EXPECT_EQ(read_id(kBus, device), id);
    }
  }
  EXPECT_EQ(read_id(kBus, 1, 1), 0xFFFFFFFFu);  // a claimed device number, function 1: nothing there
  EXPECT_EQ(chain.device(1).base_unit_id(), 2);
  EXPECT_TRUE(board.faults().empty());
}

class ChainCheck : public ::testing::Test {
 protected:
  // Processor 0 (node 0) with chains on links 1 and 2 of two devices each,
  // processor 1 (node 1, routing enabled) joined on link 0.
  ChainCheck() {
    board.add_processor();
    board.add_processor();
    board.join(0, 0, 1, 0);
    for (uint8_t link : {1, 2}) {
      sim::IoChain& chain = board.add_chain(0, link);
      chain.add_device(device_with(0x0001FAB5, 2));
      chain.add_device(device_with(0x0002FAB5, 1));
    }
    board.processor(1).f(0).poke_field(sim::nb_regs::kNodeId, 2, 0, 1);
    board.processor(1).f(0).poke_field(sim::nb_regs::kLinkInitControl, 0, 0, 0);
    set_maps(0, map_entry(0x10, 0x1F, 0, 1));
    set_maps(1, map_entry(0x20, 0x2F, 0, 2));
    set_unit_id(1, 0, 1);  // units 1-2
    set_unit_id(1, 1, 3);  // unit 3
    set_unit_id(2, 0, 1);
    set_unit_id(2, 1, 3);
  }
  void set_maps(uint8_t index, uint32_t entry) {
    set_map(board, 0, index, entry);
    set_map(board, 1, index, entry);
  }
  void set_unit_id(uint8_t link, size_t device, uint8_t unit) {
    sim::IoDevice& d = board.chain_at(0, link)->device(device);
    d.f0().poke_field(d.slave_block(), 20, 16, unit);
  }
  sim::Board board;
};

TEST_F(ChainCheck, WellNumberedChainsPass) {
  const sim::CheckResult result = board.check_chains();
  EXPECT_TRUE(result.ok()) << result.problems.front();
}

// Map entry 1 for buses 0x18-0x2F overlaps entry 0's 0x10-0x1F.
TEST_F(ChainCheck, FindsOverlappingBusRanges) {
  set_maps(1, map_entry(0x18, 0x2F, 0, 2));
  const sim::CheckResult result = board.check_chains();
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("processor 0 link 1"), std::string::npos) << result.problems[0];
  EXPECT_NE(result.problems[0].find("processor 0 link 2"), std::string::npos) << result.problems[0];
}

// Unit ID 2 for the second device falls inside the first device's 1-2; a
// device still at unit ID 0 is not numbered and takes no part.
TEST_F(ChainCheck, FindsDuplicatedUnitIds) {
  set_unit_id(2, 1, 2);
  set_unit_id(1, 1, 0);
  const sim::CheckResult result = board.check_chains();
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("behind processor 0 link 2: devices 0 (unit IDs 1-2) and 1 (unit IDs 2-2)"),
            std::string::npos)
      << result.problems[0];
}

TEST_F(ChainCheck, FindsAProcessorWithADifferentMap) {
  set_map(board, 1, 2, map_entry(0x30, 0x3F, 1, 1));
  const sim::CheckResult result = board.check_chains();
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("processor 1 configuration map entry 2"), std::string::npos) << result.problems[0];
}

}  // namespace
