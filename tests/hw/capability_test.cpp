// The capability walk: each step's pointer rules, and the bounded search.
#include "hw/capability.h"

#include <gtest/gtest.h>

#include "sim/machine.h"

namespace {

using fabric::CfgAddr;
using fabric::kCfgNone;

constexpr CfgAddr kBase = 0x00A08000;  // bus 0x0A, device 1, function 0

struct ListDevice : sim::Device {
  explicit ListDevice(sim::Machine* m) : fn(m, "list F0") {
    fn.declare(0x00, 0x1234FAB5);
    fn.declare(0x04, 1u << 20);
    fn.declare(0x34, 0x40);
  }
  sim::ConfigFunction* function(uint8_t f) override { return f == 0 ? &fn : nullptr; }
  sim::RegisterFile fn;
};

class CapabilityTest : public ::testing::Test {
 protected:
  CapabilityTest() : device(&machine) { machine.attach(0x0A, 1, &device); }
  CfgAddr step(CfgAddr cursor) {
    fabric::next_capability(&cursor);
    return cursor;
  }
  sim::Machine machine;
  ListDevice device;
};

TEST_F(CapabilityTest, NoneStaysNoneWithoutAnyRead) {
  EXPECT_EQ(step(kCfgNone), kCfgNone);
  EXPECT_TRUE(machine.log().empty());
}

TEST_F(CapabilityTest, AbsentDeviceEndsAfterOneRead) {
  EXPECT_EQ(step(0x00A10000), kCfgNone);  // device 2: nothing there
  EXPECT_EQ(machine.cfg_accesses().size(), 1u);
}

TEST_F(CapabilityTest, StatusBitClearMeansNoList) {
  device.fn.poke(0x04, 0);
  EXPECT_EQ(step(kBase), kCfgNone);
}

TEST_F(CapabilityTest, FirstPointerRules) {
  struct Case {
    uint32_t pointer;
    CfgAddr expected;
  };
  const Case cases[] = {{0x00, kCfgNone}, {0x3C, kCfgNone},     {0x42, kCfgNone},
                        {0x41, kCfgNone}, {0x40, kBase + 0x40}, {0xDC, kBase + 0xDC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    device.fn.poke(0x34, 0xAB00 | c.pointer);  // bits above 7:0 are not part of the pointer
    EXPECT_EQ(step(kBase), c.expected);
  }
}

TEST_F(CapabilityTest, BlockPointerRules) {
  device.fn.declare(0x40, 0x00005008);  // next 0x50
  device.fn.declare(0x50, 0x00005008);  // points to itself
  device.fn.declare(0x60, 0x00004008);  // points back to 0x40
  EXPECT_EQ(step(kBase + 0x40), kBase + 0x50);
  EXPECT_EQ(step(kBase + 0x50), kCfgNone);
  EXPECT_EQ(step(kBase + 0x60), kBase + 0x40);  // a step checks only the block it stands on
}

TEST_F(CapabilityTest, SearchFindsTheMatchingBlockAndSurvivesALoop) {
  device.fn.declare(0x40, 0x00006008);
  device.fn.declare(0x60, 0xC0008008);  // Retry Mode block, next 0x80
  device.fn.declare(0x80, 0x00004008);  // back to 0x40: a loop of three blocks
  EXPECT_EQ(fabric::find_capability(kBase + 0x44, 0xF80000FF, 0xC0000008), kBase + 0x60);
  EXPECT_EQ(fabric::find_capability(kBase, 0xF80000FF, 0xD0000008), kCfgNone);
  EXPECT_TRUE(machine.faults().empty());
}

}  // namespace
