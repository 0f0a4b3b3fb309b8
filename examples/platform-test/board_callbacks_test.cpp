// The board's callbacks against model machines: the module run with them
// must leave the links the board says it may not touch alone, keep to the
// board's limits, and leave a machine whose checks are clean.
#include "board_callbacks.h"

#include <gtest/gtest.h>

#include "fabric/fabric_init.h"
#include "sim/board.h"

namespace {

// Two family 10h processors joined by L0 - L0; node 1's link 3 runs to a
// connector with nothing plugged in, which on this board reads as a
// non-coherent link; the southbridge chain (two devices, 16-bit links up to
// 1000 MHz) hangs off P0 L2.
struct TwoSocketBoard {
  sim::Board board;
  TwoSocketBoard() {
    sim::ProcessorSpec cpu;
    cpu.cores = 4;
    cpu.southbridge_link = BOARD_SOUTHBRIDGE_LINK;
    board.add_processor(cpu);
    board.add_processor(cpu);
    board.join(0, 0, 1, 0);
    sim::IoDeviceSpec device;
    device.links[0].max_width_in_code = device.links[0].max_width_out_code = 1;  // 16 bits
    device.links[1] = device.links[0];
    sim::IoChain& southbridge = board.add_chain(0, BOARD_SOUTHBRIDGE_LINK);
    southbridge.add_device(device);
    southbridge.add_device(device);
    board.add_chain(1, BOARD_UNUSED_LINK);
  }
  void run() {
    PlatformConfig config;
    board_platform_config(&config);
    board_reset_counts();
    fabric_init(&config);
  }
};

TEST(BoardCallbacks, MachineIsCleanAndNothingFailed) {
  TwoSocketBoard t;
  t.run();
  for (const sim::CheckResult& check : t.board.check_all()) {
    EXPECT_TRUE(check.ok()) << check.name << ": " << check.problems.front();
  }
  EXPECT_EQ(board_errors(), 0u);
  EXPECT_EQ(board_link_faults(), 0u);
  EXPECT_EQ(t.board.processor(1).node_id(), 1);
}

TEST(BoardCallbacks, SouthbridgeKeepsToTheBoardsTraces) {
  TwoSocketBoard t;
  t.run();
  // Width code 0 is 8 bits; frequency code 5 is 800 MHz.
  const sim::IoDevice& first = t.board.chains().front()->device(0);
  EXPECT_EQ(first.width_in_code(0), 0);
  EXPECT_EQ(first.width_out_code(0), 0);
  EXPECT_EQ(first.frequency_code(0), 5);
  EXPECT_EQ(t.board.processor(0).frequency_code(BOARD_SOUTHBRIDGE_LINK), 5);
}

TEST(BoardCallbacks, UnusedConnectorIsLeftAlone) {
  TwoSocketBoard t;
  t.run();
  // No chain is walked there: no configuration map entry names node 1 link 3.
  for (uint8_t i = 0; i < 4; ++i) {
    const sim::ConfigMapEntry entry = t.board.config_map_entry(0, i);
    EXPECT_FALSE(entry.enabled && entry.node == BOARD_UNUSED_NODE && entry.link == BOARD_UNUSED_LINK) << i;
  }
}

}  // namespace
