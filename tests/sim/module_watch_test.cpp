// The watched run that the budgets rely on, with stand-in modules: it must see
// an allocation the module makes and none of the host's, and measure a frame
// of known size.
#include "sim/module_watch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fabric/platform.h"
#include "sim/machine.h"

namespace sim {
namespace {

int g_events_seen = 0;

FABRIC_STANDARD_CALL void allocating_module(const PlatformConfig*) {
  auto leak_checked = std::make_unique<std::vector<int>>(16);
  EXPECT_EQ(leak_checked->size(), 16u);
}

FABRIC_STANDARD_CALL void host_allocates_in_event(uint32_t, uint32_t, const uint8_t*) {
  std::vector<int> host_side(64);
  g_events_seen += static_cast<int>(host_side.size() / 64);
}

// Posts one event and makes one platform call, as the module would.
FABRIC_STANDARD_CALL void calling_module(const PlatformConfig* config) {
  const uint8_t payload[] = {4, 1, 2, 3};
  config->on_event(1, 0x1004, payload);
  platform_io_write32(0xCF8, 0x80000000u);
}

constexpr size_t kFrameBytes = 2000;
volatile unsigned char g_frame_sink;
FABRIC_STANDARD_CALL void deep_module(const PlatformConfig*) {
  volatile unsigned char frame[kFrameBytes];
  for (size_t i = 0; i < kFrameBytes; ++i) frame[i] = static_cast<unsigned char>(i);
  g_frame_sink = frame[kFrameBytes - 1];
}

TEST(ModuleWatch, CountsAllocationsOfModuleCodeOnly) {
  Machine machine;
  PlatformConfig config{};
  config.on_event = host_allocates_in_event;

  EXPECT_EQ(run_entry_watched(allocating_module, &config, 16 * 1024).module_allocations, 2u)
      << "the vector and its storage";

  g_events_seen = 0;
  const ModuleUse use = run_entry_watched(calling_module, &config, 16 * 1024);
  EXPECT_EQ(g_events_seen, 1) << "the callback ran, through the watch";
  EXPECT_EQ(use.module_allocations, 0u) << "the callback's and the model's allocations are the host's";
  EXPECT_EQ(use.host_calls, 2u);
  EXPECT_FALSE(module_code_running());
}

TEST(ModuleWatch, MeasuresTheModulesOwnFrames) {
  Machine machine;
  PlatformConfig config{};
  config.on_event = host_allocates_in_event;
  const ModuleUse deep = run_entry_watched(deep_module, &config, 16 * 1024);
  const ModuleUse shallow = run_entry_watched(calling_module, &config, 16 * 1024);
  if (deep.stack_peak == 0) GTEST_SKIP() << "this build does not measure the stack (sanitizers)";
  EXPECT_GE(deep.stack_peak, kFrameBytes);
  EXPECT_LT(deep.stack_peak, kFrameBytes + 512);
  // The callback's frames and the model's run on the host's stack.
  EXPECT_LT(shallow.stack_peak, 512u);
}

}  // namespace
}  // namespace sim
